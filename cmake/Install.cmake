# What `cmake --install` puts where (GNUInstallDirs, under the prefix):
#   bin/                      KeldaMobile, Pulsor, keldamobile-demo-server;
#   lib/                      the shared libraries, with their SONAME versions;
#   lib/keldamobile/          the provider plug-ins the dispatcher loads;
#   lib/keldamobile/demo/     the null-cipher plug-in the demo server's
#                             clients connect through (named by its path only,
#                             so that no bare module name ever picks it);
#   include/keldamobile/      the C headers of the exported interfaces;
#   lib/cmake/KeldaMobile/    the CMake package (KeldaMobile::KeldaApi,
#                             KeldaMobile::KeldaChart, KeldaMobile::KeldaMargin);
#   lib/pkgconfig/            keldaapi.pc, keldachart.pc, keldamargin.pc;
#   share/doc/keldamobile/    the guide to writing a program against the
#                             libraries (robot-guide.md) and its example
#                             programs with their CMake project (examples/).
# Every installed program and library finds the others through a RUNPATH
# relative to itself, so the installed tree can be moved as a whole. Nothing
# of the tests is installed. Components: Runtime, Development, Demo.
# tests/install/expected-files.txt lists the installed files.

set(KELDA_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/${KELDA_PLUGIN_FOLDER})
set(KELDA_INSTALL_DEMO_PLUGINDIR ${KELDA_INSTALL_PLUGINDIR}/demo)
set(KELDA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/keldamobile)
set(KELDA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KeldaMobile)
set(KELDA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/keldamobile)

# $ORIGIN-relative RUNPATH from an installed folder to the library folder.
function(kelda_origin_runpath out from_dir)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(${out} "${CMAKE_INSTALL_LIBDIR}" PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH relative "/root/${from_dir}" "/root/${CMAKE_INSTALL_LIBDIR}")
  string(REGEX REPLACE "/$" "" relative "${relative}")
  if(relative STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${relative}" PARENT_SCOPE)
  endif()
endfunction()
kelda_origin_runpath(kelda_bin_runpath ${CMAKE_INSTALL_BINDIR})
kelda_origin_runpath(kelda_lib_runpath ${CMAKE_INSTALL_LIBDIR})
kelda_origin_runpath(kelda_plugin_runpath ${KELDA_INSTALL_PLUGINDIR})
kelda_origin_runpath(kelda_demo_plugin_runpath ${KELDA_INSTALL_DEMO_PLUGINDIR})

# The demo server under a name that says what it is; the build tree keeps
# its program server_double for the tests and scripts/run.
if(TARGET kelda_server_double)
  add_executable(keldamobile-demo-server $<TARGET_OBJECTS:kelda_server_double_main>)
  target_link_libraries(keldamobile-demo-server PRIVATE kelda_server_double)
endif()

# The shared libraries: VERSION names the file, SOVERSION the name programs
# load (libX.so.0); the build tree keeps libX.so beside them, which the module
# loader's "X.DLL" names find. Installed, the libraries with exported C
# interfaces also get the development name libX.so that a linker's -lX
# finds; the platform and user-interface layers they load are not linked by
# outside programs and get none.
set(kelda_public_libraries zn_dtcp zn_de Cipherhub sekura32 KeldaApi KeldaMargin KeldaChart)
set(kelda_inner_libraries kelda_platform kelda_ui kelda_ui_qt)
foreach(kind public inner)
  set(installed "")
  foreach(library IN LISTS kelda_${kind}_libraries)
    if(TARGET ${library})
      set_target_properties(${library} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "${kelda_lib_runpath}")
      list(APPEND installed ${library})
    endif()
  endforeach()
  if(kind STREQUAL "public")
    install(TARGETS ${installed}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
  else()
    install(TARGETS ${installed} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_SKIP)
  endif()
endforeach()

set(kelda_programs "")
foreach(program KeldaMobile Pulsor)
  if(TARGET ${program})
    list(APPEND kelda_programs ${program})
  endif()
endforeach()
if(kelda_programs)
  set_target_properties(${kelda_programs} PROPERTIES INSTALL_RPATH "${kelda_bin_runpath}")
  install(TARGETS ${kelda_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

set(kelda_plugins "")
foreach(plugin Sekura32_Pr Sigprov)
  if(TARGET ${plugin})
    list(APPEND kelda_plugins ${plugin})
  endif()
endforeach()
if(kelda_plugins)
  set_target_properties(${kelda_plugins} PROPERTIES INSTALL_RPATH "${kelda_plugin_runpath}")
  install(TARGETS ${kelda_plugins} LIBRARY DESTINATION ${KELDA_INSTALL_PLUGINDIR} COMPONENT Runtime)
endif()

if(TARGET keldamobile-demo-server)
  set_target_properties(keldamobile-demo-server PROPERTIES INSTALL_RPATH "${kelda_bin_runpath}")
  install(TARGETS keldamobile-demo-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Demo)
  if(TARGET NullCipher)
    set_target_properties(NullCipher PROPERTIES INSTALL_RPATH "${kelda_demo_plugin_runpath}")
    install(TARGETS NullCipher LIBRARY DESTINATION ${KELDA_INSTALL_DEMO_PLUGINDIR} COMPONENT Demo)
  endif()
endif()

# The C headers of the exported interfaces, each in its folder as the
# sources include it, and the two platform headers they use. The build tree
# keeps a copy laid out as installed (install/include/keldamobile), which the
# test installed_headers_alone compiles header by header.
set(KELDA_STAGED_INCLUDEDIR ${CMAKE_BINARY_DIR}/install/include/keldamobile)
function(kelda_install_headers folder)
  install(FILES ${ARGN} DESTINATION ${KELDA_INSTALL_INCLUDEDIR}/${folder} COMPONENT Development)
  foreach(header IN LISTS ARGN)
    get_filename_component(name ${header} NAME)
    configure_file(${CMAKE_SOURCE_DIR}/${header} ${KELDA_STAGED_INCLUDEDIR}/${folder}/${name} COPYONLY)
  endforeach()
endfunction()
kelda_install_headers(keldaapi
  client/include/keldaapi/keldaapi.h client/include/keldaapi/keldaapi_accounts.h
  client/include/keldaapi/keldaapi_feeds.h client/include/keldaapi/keldaapi_limits.h
  client/include/keldaapi/keldaapi_negotiated.h client/include/keldaapi/keldaapi_news.h
  client/include/keldaapi/keldaapi_transactions.h)
kelda_install_headers(chart chart/engine/include/chart/kelda_chart.h)
kelda_install_headers(margin margin/include/margin/kelda_margin.h)
kelda_install_headers(zn_dtcp net/dtcp/include/zn_dtcp/zn_dtcp.h)
kelda_install_headers(zn_de net/de/include/zn_de/zn_de.h net/de/include/zn_de/message_layout.h)
kelda_install_headers(cipherhub net/cipherhub/include/cipherhub/cipherhub.h net/cipherhub/include/cipherhub/cpapi.h)
kelda_install_headers(sekura32 crypto/sekura32/include/sekura32/sekura32.h)
kelda_install_headers(platform platform/core/include/platform/export.h platform/core/include/platform/win_types.h)
if(KELDA_TESTS)
  add_test(NAME installed_headers_alone
    COMMAND ${CMAKE_SOURCE_DIR}/tests/install/headers-alone ${KELDA_STAGED_INCLUDEDIR}
            ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
endif()

# The guide and the example programs of an outside program's author.
install(FILES ${CMAKE_SOURCE_DIR}/doc/robot-guide.md DESTINATION ${KELDA_INSTALL_DOCDIR} COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt ${CMAKE_SOURCE_DIR}/examples/robot_orders.c
  ${CMAKE_SOURCE_DIR}/examples/robot_margin.c ${CMAKE_SOURCE_DIR}/examples/robot_chart.c
  DESTINATION ${KELDA_INSTALL_DOCDIR}/examples COMPONENT Development)

# The CMake package and the pkg-config files, both relative to where they
# are installed.
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KeldaMobileConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/KeldaMobileConfig.cmake
  INSTALL_DESTINATION ${KELDA_INSTALL_CMAKEDIR}
  PATH_VARS KELDA_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/KeldaMobileConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/KeldaMobileConfig.cmake
  ${CMAKE_BINARY_DIR}/install/KeldaMobileConfigVersion.cmake
  DESTINATION ${KELDA_INSTALL_CMAKEDIR} COMPONENT Development)

# pkg-config: paths relative to the .pc file's own folder (${pcfiledir}).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KELDA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH kelda_pc_up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" kelda_pc_up "${kelda_pc_up}")
  set(KELDA_PC_PREFIX "\${pcfiledir}/${kelda_pc_up}")
endif()
foreach(folder LIBDIR INCLUDEDIR)
  if(folder STREQUAL "LIBDIR")
    set(path "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(path "${KELDA_INSTALL_INCLUDEDIR}")
  endif()
  if(IS_ABSOLUTE "${path}")
    set(KELDA_PC_${folder} "${path}")
  else()
    set(KELDA_PC_${folder} "\${prefix}/${path}")
  endif()
endforeach()
foreach(pc "keldaapi:KeldaApi:trading-server client library"
           "keldachart:KeldaChart:chart library"
           "keldamargin:KeldaMargin:margin library")
  string(REPLACE ":" ";" fields "${pc}")
  list(GET fields 0 KELDA_PC_NAME)
  list(GET fields 1 KELDA_PC_LIBRARY)
  list(GET fields 2 KELDA_PC_DESCRIPTION)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/keldamobile.pc.in ${CMAKE_BINARY_DIR}/install/${KELDA_PC_NAME}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${KELDA_PC_NAME}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()
