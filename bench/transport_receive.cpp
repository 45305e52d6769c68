// 100,000 small application messages from the server double through the
// socket, the transport and the codec to a MessageHandler, in messages per
// second; each round also times a plain recv loop that reads and walks the
// same framed bytes over the same kind of loopback connection, and reports the
// ratio as the counter "x_plain_recv"; "cpu_x_plain_recv" compares the
// processor time of the whole process over the same two runs. The fairer
// reference is a minimal two-thread pipeline over the same loopback (a
// receiving thread that cuts the stream into blocks and queues them, a
// consumer that takes everything queued under one lock per wake-up and
// decodes each block with the same codec into the same handler): the
// counters "x_pipeline" and "cpu_x_pipeline". The stack and the two
// references take turns round by round (the references after the stack in
// one round, before it in the next; paired.h), and every counter is the
// median over the rounds of that round's ratio.
//
// Every message still costs two events on the transport's receive thread
// (the upper layer decodes it for the first), a wake-up of the caller's
// thread, one zn_recvmsg with two handle look-ups, a second decoding and the
// handler. Medians of six to eight runs on the shared, heavily loaded 8-core
// build machine (wide spreads): while each block was allocated by the receive
// thread and queued and freed one by one under one mutex, and every event
// looked its context up, about 20 times the plain loop (31 times, 72 in
// processor time, once the context look-up also passed the set-up gate);
// since blocks go into reused pages that the caller takes over in batches and
// the receive thread holds its context, about 12 times (19, and 33).
// Medians of seven runs on the same loaded machine, release build, before
// and after the receive thread announced its stored blocks once per burst
// (so the caller wakes once per burst), the caller's exports looked each
// handle up once per run of calls on it, and both decodings wrote into a
// reused record buffer instead of allocating one per message: x_pipeline
// 4.1 -> 3.4, cpu_x_pipeline 4.9 -> 3.2, x_plain_recv 15.8 -> 9.1,
// cpu_x_plain_recv 29.8 -> 21.2. What is left per message, by the profile:
// the block copied out of the queue's pages into a block of its own for
// zn_tcp_recv and freed after decoding (malloc and free about 8% of the
// caller's thread), the queue's take mutex, the weak look-ups of the two
// handles, and the first decoding on the receive thread, which the
// pipeline does not do.
// Medians of 25 runs each, the stack as it was and as it is now run one
// after the other, each pinned with taskset, release build, on the same
// machine under a load average of about 20, before and after the receive
// thread staged the blocks of a burst and published them under one lock
// (not one store lock per block), a take looked for the receive thread only
// when it found nothing, the block length and the data block were read and
// decrypted where they lie in the read-ahead buffer, and a take paid one
// full barrier instead of two. One core (taskset -c 3): x_pipeline 3.98 ->
// 3.09, cpu_x_pipeline 4.02 -> 3.23, x_plain_recv 54.8 -> 43.5. Two cores
// (taskset -c 2,3): x_pipeline 2.85 -> 2.52, cpu_x_pipeline 3.17 -> 2.66.
// The profile (perf, cpu-clock, one core) of what is left per message: on
// the caller's thread the two handle look-ups (the weak locks of the
// context and the connection, about a tenth of the stack's time), the take
// mutex (lock and unlock, about an eighth with the take), the copy of the
// block for zn_tcp_recv with its malloc and free, and the second decoding;
// on the receive thread the first decoding with its event, the two events
// per block through both libraries' callbacks to the caller's counter, and
// the small copies (decryption, staging). The process switches threads a
// few hundred times per 100,000 messages, so the remaining distance to the
// pipeline is work per message that the one-call-per-message interface
// keeps, not hand-offs.
// Medians of 5 repetitions, pinned, release build, load average about 8 on
// 8 cores, before and after a thread reused the block it freed for the next
// one it takes (no malloc and free per message) and the protocol library's
// thread-held context stopped touching its reference count per call: one
// core x_pipeline 3.8-4.6 -> 3.6-3.7, two cores 3.6-3.9 -> 3.3-3.6. By
// callgrind, instructions per message: the caller's thread 995 -> 924, the
// receive thread 850, the pipeline's consumer 471 and its receiving thread
// 86; each side of the stack decodes once (278 instructions), the pipeline
// once in all.
// Tried and left out: handing the receive thread's decoded records to
// zn_recvmsg (each kept block's bytes and record filed in chunks, the record
// given only to a block whose bytes compare equal). By callgrind it saved
// about 70 instructions per message (the caller's thread 924 -> 750, the
// receive thread's two events 614 -> 719), but it measured no faster (5
// repetitions, pinned, load average about 3: one core x_pipeline 3.7-4.3
// before, 4.2-4.8 with it; two cores 3.1-3.8 and 3.3-3.4, with more
// processor time): the entries are a second stream of memory from the
// receive thread to the caller, read cold, and a cheaper caller sleeps and
// is woken more often (the receive thread was preempted 2,300-2,900 times
// per run before, 3,800-5,700 with it).
// Why the two threads took turns, looked at on the shared machine (load
// average 24-33 on 8 cores, so without wall figures that mean anything):
// wake-ups are no longer per message (futex calls of a whole run, the stack
// and both references, 2.1 million messages: 386-930; context switches
// 2,300-8,600), but a burst of 64 KiB held about 6,500 blocks, and the
// caller's thread was told of none until the receive thread had read all of
// them, handed each to the upper layer and published the burst; a caller
// that had finished the burst before slept all that time. The receive
// thread now publishes and announces a long burst in groups of 256 blocks
// (futex calls of a run 757-784 after; callgrind, instructions a message:
// the receive thread 1,030 -> 1,025, the caller 924 -> 924, the pipeline's
// consumer 471 -> 472). The scheduler still put a woken caller on the
// receive thread's processor while others' work held the second one (the
// switch trace shows the two alternating on one processor every 15
// microseconds for a while, the caller preempting the receive thread at
// each wake). Wall-time ratios, release build, pinned, one run each taking
// turns, load average 17-33: one core (taskset -c 3) x_pipeline 2.5-4.4,
// median 3.4, before (8 runs), 2.3-2.7 after (4 runs); two cores
// (taskset -c 2,3) 1.3-3.8 before, 1.4-2.5 after: within the spread.
// Why two processors gained nothing where they should: the statistics that
// the caller's thread counts for every message it takes (an atomic add each)
// shared a cache line with the layouts the receive thread reads for every
// block it decodes, for one connection in two by where the allocator put the
// context; the line went from one processor to the other and back once a
// message. With the statistics on a line of their own, pinned, release
// build, one run of 3 repetitions each taking turns, load average 7.5-8:
// two cores (taskset -c 2,3) wall median 16.7-20.8 ms before, 13.2-21.4 ms
// after (3 of 4 runs 13.2-15.1), the caller's processor time 11.4-13.2 ms
// before, 10.4-11.1 ms after; one core (taskset -c 3, load 6.8-7.5) 21.2-
// 24.7 ms before and 20.3-25.3 ms after, the caller's processor time 10.1-
// 10.6 ms both ways. A switch trace of the same runs still shows the two
// threads on one processor whenever the other is taken by work outside the
// process (the caller, woken, preempts the receive thread there); a caller
// that spun for about 60 microseconds before it slept slept 5-30 times a
// run instead of 100-900, but measured no faster under that load, and is
// left out.
// Which threads run and where (the threads are named for a switch trace;
// bench/receive_timeline.py reads it): a round of the stack runs the
// caller's thread, the transport's receive thread and the writer (0.2-0.5 ms
// a round), beside the connection's idle connect and send threads; the
// pipeline its consumer, its reading thread and its writer; taskset binds
// all of them alike. On the shared machine (load average 8-10), even at
// nice -20 the woken caller was put on the receive thread's processor
// whenever the other one of the pair ran someone else's compile, and the two
// stayed there (7 rounds of 7 on one processor); two spinning threads put on
// one processor and then allowed a second stayed together for 55 ms, so this
// kernel does not spread them again. Placed apart (SCHED_FIFO, which gives a
// woken thread a processor that runs only ordinary tasks) they do overlap:
// both ran for 9-10.4 ms of rounds of 10.3-11.1 ms, in 18-23 half-millisecond
// slots on two processors against 0-1 on one; the stack took 10.7-11.6 ms
// against 22.7-24.8 ms on one core at nice -20 (0.47-0.51 times), but 3.2-3.3
// times the pipeline, whose consumer ran 2.3-5.5 ms. On two processors the
// stack takes as long as its caller's thread (about 10 ms: 924 instructions
// a message and seven atomic read-modify-writes, against the pipeline
// consumer's 474 and one) or its receive thread (7 ms alone, 10 ms beside
// the caller).
// Then, one step each: the receive queue's takers' lock became one exchange
// to take it and a plain store to let it go (a mutex paid an atomic
// read-modify-write each way); the two counts of a taken message went up
// under one lock (one exchange for two atomic adds); a take paid the full
// barrier that meets a waiting storer only when it may end the wait; the
// receive thread's two events a block went straight to their handling. By
// callgrind, instructions a message: the caller 924 -> 868, the receive
// thread 1,024 -> 994 (the pipeline's consumer 474, its reading thread 86);
// atomic read-modify-writes a message: the caller 7 -> 4 (two of them the
// transport's weak hold of the connection for each zn_tcp_recv), the
// receive thread 2 -> 1 (the benchmark's callback; about 6-8 ns each on this
// machine). The caller's processor time, one core at nice -20, median of 5,
// taking turns before and after (load average 8.5-10.6): 9.6-10.0 ->
// 7.5-7.7 ms, the stack's wall time 17.3-17.6 -> 14.4-15.2 ms. Placed apart
// (SCHED_FIFO, two processors) the two threads ran 6.5-8.8 ms each in five
// rounds of 8.1-10.5 ms (two more took 16 ms), 12-18 half-millisecond slots
// on two processors against 0-4 on one; x_pipeline 2.42-2.48 before and 1.94-2.20 after in one run each
// at load average 10-13, where wall times spread too widely to say more.
// Why the stack's two threads still took turns on two processors while the
// pipeline's ran side by side: the caller ran dry after each announced group
// of blocks (it takes a block in fewer instructions than the receive thread
// stores one) and slept, 160-700 times a round; each wake came from the
// receive thread, and this kernel put the woken caller on the waker's
// processor whenever its own had run anything else meanwhile, after which the
// two stayed together, the caller preempting the receive thread at every
// wake. The pipeline's consumer, handed everything queued at once, slept 2-18
// times a round. Now the caller (here and in the client library) looks again
// for a while before it sleeps, yielding the processor between looks
// (platform::spin_until, about 0.1 ms). Switch trace, release build, taskset
// -c 2,3, seven rounds, load average 4-6: the caller slept 0-15 times a round
// (before: 0-700), and in every round where the second processor was not
// held by others' work the two ran side by side (slots on two processors
// 13-27, on one 0), rounds of 8.7-12.2 ms; context switches of a whole run of
// three repetitions (perf stat): one core 9,691 -> 940-1,170, two cores
// 5,082 -> 870-1,050. One core the stack's wall median 20.0 -> 19.6-20.9 ms.
// What decides whether a run on two processors gains (the stack's wall 0.5
// or 0.94 times its one-core wall in runs of the same build): where the
// caller's thread and the transport's receive thread sit when a round
// begins. The counters "caller_ms" and "receive_ms" (each thread's processor
// time), "caller_sleeps", "receive_sleeps", "caller_preempted",
// "receive_preempted" and "migrations" (the two threads' moves to another
// processor) are medians over the rounds, read from the scheduler's
// statistics of the two threads (thread_stats.h); "apart_before" and
// "apart_after" are the share of rounds whose two threads were on different
// processors at the round's start and end, "begun_apart_ms" and
// "begun_together_ms" the stack's median wall time in the rounds begun apart
// and in those begun on one processor (0: none); KELDA_RECEIVE_ROUNDS=1
// prints every round. Release build, taskset -c 2,3 and -c 1,5, three runs of 14
// rounds each, load average 3.6-5: rounds begun apart took 12.7 ms (median
// of 24), rounds begun on one processor 21.9 ms (median of 18); the two
// threads moved 13 times in all 42 rounds, the caller slept 0-13 times a
// round, so a round stays as it began. The share of rounds begun apart went
// from 7 % to 71 % from run to run, and the median follows it. A switch
// trace with the wake-ups (sched_wakeup, sched_wakeup_new) shows why they
// begin together: this kernel put 43 of the 50 threads the process started
// in a run (the connection's connect, send and receive threads, the writers)
// on the processor of the thread that started them while the other one of
// the pair stood idle, woke each thread on its waker's processor, and moved
// the receive thread to the writer's; once together, neither spinning nor
// sleeping parts them (a caller that slept whenever it found itself on the
// receive thread's processor slept 100-900 times a round and was woken there
// every time). The work is split evenly: on one core the caller took 5.9-6.6
// ms and the receive thread 6.1-7.8 ms; on two, apart, the receive thread
// took 8.8-11 ms, the caller spinning the rest of the round.
// BM_TransportReceiveKeptLinks runs the same rounds on one connection of the
// stack and one link and receiving thread of the pipeline, made before the
// first round, as a connection lasts a trading day. Release build, load
// average 5.4-6.1, one run of 7 rounds each: the stack's threads began 4-6
// of 7 rounds apart on taskset -c 2,3 (a link a round: 1-4) and 0-2 on -c
// 1,5 (a link a round: 0-1); the kept link's rounds begun apart took 7.4-8.3
// ms on -c 2,3, the one-core round 12.2-14.3 ms. With KELDA_RECEIVE_ROUNDS=1 the
// threads began every round of both kinds apart in runs at load average
// 4-6 (and not in others): the print between rounds can itself change where
// this kernel puts them, so the shares are read without it.
// Its pipeline shows what the reference of a link a round pays besides the
// work: a thread made for the round and a queue grown from nothing, into
// memory the kernel maps afresh: one core, the kept pipeline took 3.1-4.4 ms
// where the pipeline of a round took 6.1-6.7 ms, so that the stack's
// x_pipeline there was 3.2-3.9 against 1.9-2.3 with a link a round.
// Then the caller's thread stopped paying an atomic exchange for each of
// the two locks it takes for every message (the receive queue's takers'
// lock and the lock of the received counts): the first thread to take such
// a lock owns it and takes it with plain stores until another thread comes
// (platform/owned_spin_lock.h). By callgrind, the caller 875 -> 896
// instructions a message (the ownership checks), atomic read-modify-writes a
// message 4 -> 2 (the two left are the transport's weak hold of the
// connection for each zn_tcp_recv). Release build, medians of 5
// repetitions, before and after taking turns, one core (taskset -c 3), load
// average 2.7-3.9, three runs each: the caller's processor time 5.7-6.0 ->
// 4.3-5.1 ms, the stack's wall 12.4-12.7 -> 11.2-11.7 ms (the kept link's
// x_pipeline 3.7-3.9 -> 3.4-3.6; a link a round 1.8-4.0 -> 1.9-2.7); two
// cores, kept link, two runs each: taskset -c 1,5 7.7-7.85 -> 6.65-6.8 ms
// (0.59-0.60 times the one-core wall after), -c 2,3 9.5-10.0 -> 9.1-9.8 ms.
// Then zn_tcp_recv stopped locking the weak pointer of the connection for
// each take (net/dtcp/src/receivers.h): the caller 896 -> 880 instructions
// a message, no atomic read-modify-write a message left in the two
// libraries. One core, four runs each of the three builds taking turns,
// load average 8.1-10.4: the kept link's caller 5.5-6.0 ms (neither step),
// 4.7-5.6 ms (owned locks), 3.1-4.3 ms (both); x_pipeline 3.8-4.0, 3.2-3.4,
// 3.0-3.3. Two cores (kept link, load average 7.2-8.3, two runs each):
// taskset -c 1,5 6.8-7.0 -> 6.5-6.8 ms; -c 2,3 10.0-21.1 and 12.9-20.0 ms,
// as the rounds began apart (29-57 %) or not.
// Where one core's time went then (kept link, taskset -c 3): not hand-overs,
// about 550 context switches in a run of three repetitions (all three
// paths, 63 rounds), the caller sleeping 0-1 times a round; the work, the
// caller's thread 4.1-4.5 ms a round and the receive thread 6.1-7.0 ms (by
// callgrind 880 and 978 instructions a message against the pipeline's 471
// and 86). Then, one step each: the protocol library's two events of every
// block went straight to their handling on the held context; each decoding's
// answer was copied field by field (a whole copy with one wide load over
// the codec's narrow stores waited for them: by perf that copy took 6.7 % of
// a run's samples on the receive thread, 1.0 % after); a block read ahead
// whole was read where it lies in one step, the transport's raise inline;
// zn_tcp_recv read the thread's mark inline; a call on the kept context ran
// on the thread's hold without moving it. Callgrind, instructions a message:
// the receive thread 978 -> 930 -> 894, the caller 880 -> 885 -> 864 ->
// 804. Release build, medians of 5 repetitions, before and after taking
// turns, the shared machine busy on every processor (load average 6.9-9.6):
// one core, kept link, the stack 11.6-13.0 -> 10.3-10.7 ms a round, the
// caller 4.1-4.5 -> 3.5-3.9 ms, the receive thread 6.1-7.0 -> 5.6-6.3 ms;
// x_pipeline 2.3-3.1 -> 1.8-3.1, as the pipeline's own time went from 3.4
// to 6 ms with the load; a link a round 11.7-12.3 -> 9.9-10.7 ms. By perf
// the receive thread still spends 12 % of its time in the client's count of
// each stored block (one interlocked add an event 6, as the client library
// does), and about a fifth in the codec. Two cores (taskset -c 2,3, kept
// link, 43-71 % of the rounds begun apart) 13.3-16.2 -> 10.9-12.4 ms. Tried
// and left out: handing the staged page over to the takers whole when they
// have taken everything before it (on one core they seldom have: callgrind
// unchanged, the copy onto the tail page still in the profile); splitting
// the event handler into a frameless hand-on and the held context's
// handling (the receive thread 894 -> 933 instructions a message).
// Then the owned lock read the thread pointer in place of a call for
// pthread_self (the caller 804 -> 796), and each decoding was inline in its
// callers with its failure's text made out of line (the receive thread 894
// -> 859, the caller 796 -> 771): in all 1,858 -> 1,630 instructions a
// message on the stack's two threads, against the pipeline's 557. The same
// turns, load average 15-19 (every processor taken, so that the pinned
// processor was shared): one core, kept link, the stack 21.3-22.9 -> 18.7-
// 19.2 ms, the caller 8.3-8.8 -> 7.4-7.7 ms, the receive thread 10.9-12.0 ->
// 10.0-10.4 ms; a run of three repetitions switched contexts 645 -> 526
// times in all (perf stat). Once the load fell to 6.6-7.1, six runs of
// each taking turns, taskset -c 3, kept link: the stack 11.9-12.9 -> 10.2-
// 10.9 ms, the caller 4.3-4.9 -> 2.7-3.7 ms, the receive thread 6.3-6.7 ->
// 5.6-6.1 ms, x_pipeline 2.1-3.4 (four of six above 3) -> 2.1-2.8; two
// cores, kept link, one run each: taskset -c 2,3 7.7 -> 6.8 ms (x_pipeline
// 1.9 -> 1.4), -c 1,5 8.4 -> 6.9 ms (2.0 -> 1.2), about 0.65 times the
// one-core wall; a link a round, one core, 12.3 -> 10.3 ms.
// What two processors can still gain, kept link, the build as it is
// (callgrind, instructions a message: the receive thread 859, the caller
// 771; the pipeline's consumer 471, its reading thread 82). Pinned, medians
// of 5 repetitions, four runs each taking turns, load average 2.1-2.7: one
// core 9.3-10.0 ms (taskset -c 5) and 15.7-16.8 ms (-c 3), two cores 5.3-6.1
// ms (-c 1,5) and 9.1-10.0 ms (-c 2,3), 0.55-0.61 times the one-core wall of
// the pair's processor; x_pipeline one core 1.7-2.8, two cores 1.0-1.7. The
// rounds began apart in 57-86 % and took as long as those begun together:
// on two processors the round lasts as long as the receive thread runs (on
// -c 1,5 5.1-5.8 ms, as on one core, 5.5-5.8 ms), the caller spinning the
// rest, so the wall on two is the receive thread's share of the one-core
// work, about 0.6. By perf (one core) the receive thread's time goes to the
// client's count of each stored block (an interlocked add that waits for the
// thread's stores: 13 %), the handling of the two events (13 %), the first
// decoding (about a fifth), the read of the block, its decryption and its
// staging. None of it can pass to the caller: the framing and decryption
// decide the order, the first decoding gives the message event its record and
// decides whether the block is kept, both events are raised on the
// transport's threads and event 6 is what tells a caller there is a block to
// take, and the decryption's output is reused for the next block, so the
// staging copy cannot wait for the take. Under load (6.7-9.1) the pinned
// figures spread from 10.5 to 21.3 ms on two cores and say nothing more.
// Then the receive thread wrote each block twice instead of three times: the
// cipher's text goes straight into the room the block takes among the staged
// ones (CryptoPort::decrypt_into; the dispatcher's port copies it there from
// the provider's memory, a port with only the vector call through a copy),
// the upper layer's event sees it there, a dropped block's room is taken by
// the next, and the queue's reserve and commit are inline for a block with
// room. By callgrind, instructions a message on the receive thread 859 ->
// 800 (the caller unchanged). Release build, medians of 5 repetitions,
// before and after taking turns, six runs each, load average 2.6-3.5 (one
// processor held by another benchmark): the receive thread's processor time
// one core taskset -c 6 5.3-6.6 -> 4.8-6.1 ms (median 5.8 -> 5.3), -c 5
// 8.0-9.5 -> 7.3-9.2 ms (8.3 -> 7.8); the wall times on two processors
// spread with the load on the others (-c 1,5 7.3-8.7 ms before, 7.1-8.7
// after). Tried and left out: staging straight into the page the takers
// read (one write a block, publish only moving the page's end): by callgrind
// the receive thread saved only 6 instructions a message, and on two cores
// the two threads slowed each other down (-c 1,6, six runs each: the
// stack 8.5-11.1 ms before, 10.5-18.7 ms with it, the receive thread 5.7-10
// -> 9-18 ms), the caller reading lines of the page the receive thread was
// still writing, where a publish writes a page before takers can reach it.
// Then the receive thread stopped reading the check time-out (a division)
// for each block read ahead, and read such a block's length and its queue's
// flow-control counts inline: the receive thread 800 -> 756 instructions a
// message (the caller 888 million in a run, unchanged). Release build, medians
// of 5 repetitions, five runs each taking turns with the build before both
// steps, load average 1.5-1.7 (a quiet machine): one core (taskset -c 6) the
// stack 9.2-10.3 -> 9.0-9.3 ms, the receive thread 5.2-5.9 -> 4.8-5.2 ms;
// two cores (-c 1,6) 5.7-6.3 -> 5.3-5.5 ms (one run 9.5), 0.61 -> 0.59
// times the one-core wall by the medians (5.89 / 9.64 -> 5.39 / 9.09).
// Then the sizes to announce waited in an array of one group and the failure
// text in a string of the thread's own (756 -> 739), and a publish that fits
// its page went over in one copy without a walk over its blocks (739 ->
// 730). Where the receive thread stands after the four steps (859 -> 730
// instructions a message; the caller's thread unchanged): release build,
// medians of 5 repetitions, five runs each taking turns with the build
// before them, load average 0.8-1.4, 8 processors of which three ran at
// half speed at the time (one core: -c 1, 2, 7 about 15 ms, the others
// about 9 ms). One core (taskset -c 3) 9.8-10.4 ms before (two runs at 17
// as the processor slowed), 8.8-9.5 ms after (one at 15.1); two cores (-c
// 3,5) 6.1-6.6 ms (one at 8.2) and 5.3-6.3 ms (one at 8.5): by the medians
// 0.61 times the one-core wall before (6.31 / 10.36), 0.60 after (5.60 /
// 9.36); the receive thread 5.5-5.9 -> 4.8-5.1 ms. On -c 4 and -c 4,6 the
// second processor slowed in three runs of five either way (two cores 5.4
// ms in the other two after, 6.05 before). The wall on two processors is
// still the receive thread's: its work is what is left to cut, by callgrind
// now 69 % of it the protocol library's two events with the first decoding
// (the benchmark's count of stored blocks included), 9 % the fake cipher's
// copy with its call through the port, the rest the transport's own.
// Why the receive thread runs about a tenth slower beside the caller than
// alone with it (kept link; the figures of this paragraph are from a machine
// whose other processors ran another engineer's tests, load average 2.3-8).
// By perf (cpu-clock, 20 kHz, three repetitions), the samples of the receive
// thread one core (taskset -c 4) against two (-c 4,6), two runs: the
// benchmark's callback 481 and 534 -> 796 and 768, Connection::receive_one
// 299-354 -> 380-381, everything else within a few samples; the callback's
// samples sit on the interlocked add of the count. A probe that hands a line
// to and fro between two processors of this machine takes 230 ns a one-way
// hand-over (-c 4,6, 4,5, 3,5 and 1,6 alike); a processor pause takes 22 ns.
// The caller's thread, counted in a build of its own, touched the count
// (an exchange after each batch, a load at each look of its spin) 900-1,400
// times a round on two processors and saw it changed by the receive thread
// since its last touch 270-400 times, against 391 publishes a round: about
// one hand-over of the count's line per announced group, not a chase of the
// count block by block; one core 13-29 touches. Tried, one at a time, each
// build taking turns with the build before it (chrt -f 10, -c 4,6, medians
// of 10-20 runs of 5 repetitions), and left out, none moving the receive
// thread's processor time beyond the spread: the count on a cache line with
// nothing but the two flags (the condition variable and, by where the
// allocator put the link, its handles lay beside it): receive_ms 4.14 ->
// 4.25, the callback's samples on two processors 768 -> 690 against 528 on
// one; a caller that, once a look of its spin found blocks, paused one more
// look's time before it took them (its touches 1,378 -> 777 a round, the
// changes it saw 405 -> 337): receive_ms 5.35 -> 5.30; the publish claiming
// for writing (prefetchw) the lines of the page its next publish fills, the
// spare pages taken oldest first, so that the copy into a page the caller
// had just read would not wait for that processor: 4.05 -> 4.00; a spin
// whose looks take what they find (an exchange for each look, not a read
// and then an exchange, which fetch the line twice while the receive thread
// adds to it), on the machine gone quiet (load average 1.3, 20 runs each):
// 4.06 -> 4.11. Timing the
// callback with the time-stamp counter showed it 40 -> 25 cycles with the
// count alone on its line, but only while the counters of that timing were
// in the build: a probe that moves memory about cannot tell a line's
// neighbours apart, and was not taken as a figure. What is left is the
// client model's own price on two processors: every announced group hands
// the count's line to the caller's processor and back at least once, with
// the waits of the stores before the interlocked add; the model keeps the
// add for every block and the caller's look-again spin. The round's end
// beyond the receive thread's run (stack_ms - receive_ms 0.23-0.26 ms on
// -c 4,6) was not taken apart this time.
// Then the receive thread's block events went through one function each on
// a held context, the receive loop handled each block read ahead without a
// call of receive_one, and the handler's thread variables were reached
// through one address: by callgrind the receive thread 524 -> 496 -> 472 ->
// 465 instructions a message (700,000 messages, kept link, one repetition),
// the caller's thread unchanged. Release build, medians of 5 repetitions,
// six runs each taking turns with the build before the three steps, load
// average 1.7-2.0, counting only the runs where both processors ran at full
// speed: one core (taskset -c 0) 6.7-7.3 -> 6.4-6.9 ms, two cores (-c 0,2)
// 4.1-4.4 -> 3.6-3.8 ms: by the medians 0.59 of the one-core wall before
// (4.16 / 7.02), 0.57-0.58 after (3.70 / 6.41); -c 2,5 0.64 before (4.49 /
// 7.05), 0.53-0.61 after. Those thread variables had been initial-exec,
// which made the protocol library need the static TLS block, and a host that
// loaded it by dlopen after others had used that block up could not load it
// (the install check's walk from Python); they are ordinary thread-locals
// now, reached through TLS descriptors where the compiler has them: 465 ->
// 486 instructions a message (the default dialect, with the variables
// apart, had cost 95).
// How a round is spent now (timestamps, -c 0,2): the writer starts 55-250
// microseconds after the round (a thread made and woken), sends its megabyte
// in 100-250 microseconds while the receive thread, woken beside it, waits
// behind it; the first block is stored 0.2-0.5 ms into the round, the last
// 2-3 microseconds before its end. Tried and left out: the writer on a
// processor outside the pair (the receive thread's processor time doubled:
// every line of the data then crosses processors), and one writer thread
// kept for the run (receive_ms doubled too, with the same switches and
// calls; not explained). Callgrind, 700,000 messages: the receive thread's
// 486 instructions a message are the protocol library's block event 286
// (the first decoding 116), the fake cipher's copy 67, the transport's read,
// framing and staging the rest.
// Since the processors of this machine change speed from one run to the
// next, bench/receive_cores.py runs this benchmark one core and two in
// turns and judges each two-core run against its one-core neighbours.
// Release build, the kept link, load average 0.3-2.3, ten runs of 8-10
// pairs on -c 2,4, 4,5, 1,3 and 0,7 within an hour: of the 50 pairs whose
// two processors ran at one speed, the two-core wall was 0.55-0.70 times
// the one-core wall, median 0.60 (quartiles 0.58 and 0.62), 27 at most
// 0.6; the runs' medians 0.58-0.64; 0.8-1.2 where one processor ran at
// half speed. x_pipeline one core 1.9-2.5 by the worse of each pair's two
// runs (the last two runs; the others showed the better, 1.7-2.3), two
// cores 1.1-1.8. A link a round (-c 4,5, four pairs) gained
// nothing from the second processor (0.98-1.03; its rounds began apart in
// 43-57 %): each round's new receive thread starts on its maker's processor.
// Two more sets of turns a few minutes apart, five pairs of processors each
// (-c 0,7, 2,4, 1,3, 4,5, 2,6, then -c 3,5, 0,6, 2,4, 4,5, 2,6), ten pairs a
// set, the same build, load average 0.5-1.2: of the 48 steady pairs whose
// one-core runs took 6.3-8.5 ms (both processors at full speed), median 0.59,
// quartiles 0.58 and 0.62, 30 at most 0.6; of the 8 steady pairs at the
// slower speed (one core 10-13 ms), 0.60-0.67, median 0.64. At that speed the
// round on two processors outlasts the receive thread's processor time by
// 1.8-2.6 ms (0.15-0.85 ms at full speed), and in rounds begun apart the
// receive thread took 7-10 ms of processor time against 5 ms on one processor
// with the caller. The round's head is the writer's: each send wakes the
// receive thread with a synchronous wake-up from the writer's processor,
// where the scheduler leaves it when the writer runs alone there (this
// machine reports no cache shared between processors, so no idle one is
// looked for), and it runs once the writer's megabyte has gone. The
// machine's own setting that packs threads (kernel.sched_vcpu_pack) cannot
// be changed from inside it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "crypto_port.h"
#include "fake_crypto.h"
#include "paired.h"
#include "server_double/server_double.h"
#include "thread_stats.h"
#include "zn_de/codec.h"
#include "zn_de/zn_de.h"
#include "zn_receiver.h"

namespace sd = kelda::server_double;
using namespace kelda::dtcp;

namespace {

constexpr int kMessages = 100000;
constexpr uint32_t kTick = 0x0301;

MessageLayout g_int32[] = {0, ZN_FIELD_INT32, 0};
MessageLayout g_empty[] = {0, 0};
MessageLayoutEntry g_registry[] = {
    {0xF006, g_int32, 0}, {0xF002, g_empty, 0}, {kTick, g_int32, 0}, {0, nullptr, 0}};

std::atomic<int> g_handled{0};
void on_tick(uint16_t, const void*) { g_handled.fetch_add(1, std::memory_order_relaxed); }
MessageHandlerEntry g_handlers[] = {{kTick, &on_tick}, {0, nullptr}};


// The framed bytes of kMessages tick messages: prefix, id, value, check word.
std::vector<uint8_t> framed_ticks() {
  std::vector<uint8_t> out;
  out.reserve(kMessages * 10);
  for (int i = 0; i < kMessages; ++i) {
    const uint8_t block[10] = {0x00, 0x08, kTick >> 8, kTick & 0xFF, 0, 0,
                               static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x61, 0x29};
    out.insert(out.end(), block, block + 10);
  }
  return out;
}

// The stack's receive path: stored blocks are handed to zn_recvmsg on a
// thread of the caller's, as the client library does on each event 6.
using kelda::bench::Receiver;

// Processor time of the whole process (every thread, user and system): it
// shows the work done even when the shared machine keeps a thread waiting.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Names the calling thread for as long as it lives, so that a switch trace
// (perf sched) tells the stack's threads from the references' and shows when
// the main thread drains the stack.
class ThreadName {
 public:
  explicit ThreadName(const char* name) {
    ::pthread_getname_np(::pthread_self(), before_, sizeof before_);
    ::pthread_setname_np(::pthread_self(), name);
  }
  ~ThreadName() { ::pthread_setname_np(::pthread_self(), before_); }
  ThreadName(const ThreadName&) = delete;
  ThreadName& operator=(const ThreadName&) = delete;

 private:
  char before_[16] = "";
};

struct Timed {
  double seconds = 0;
  double cpu = 0;
};

// A connected pair of loopback TCP sockets.
struct Loopback {
  int listener = -1;
  int client = -1;
  int server = -1;
  Loopback() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener, 1);
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    server = ::accept(listener, nullptr, nullptr);
  }
  ~Loopback() {
    ::close(client);
    ::close(server);
    ::close(listener);
  }
  // Writes all the bytes from the server's end on a thread of its own.
  std::thread write_all(const std::vector<uint8_t>& bytes, const char* name) const {
    return std::thread([this, &bytes, name] {
      ThreadName named(name);
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = ::send(server, bytes.data() + done, bytes.size() - done, 0);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    });
  }
};

// The pipeline's receiving side: cuts the whole blocks at the front of
// buffer[0, end) into `batch` (a 4-byte native length, then the bytes),
// moves what is left to the front and gives its length; `messages` counts
// the blocks cut.
std::size_t cut_blocks(std::vector<uint8_t>& buffer, std::size_t end, std::vector<uint8_t>& batch,
                       int& messages) {
  std::size_t pos = 0;
  batch.clear();
  while (end - pos >= 2) {
    const uint32_t block = (uint32_t{buffer[pos]} << 8) | buffer[pos + 1];
    if (end - pos < 2 + block) break;
    const uint8_t* size = reinterpret_cast<const uint8_t*>(&block);
    batch.insert(batch.end(), size, size + sizeof block);
    batch.insert(batch.end(), buffer.data() + pos + 2, buffer.data() + pos + 2 + block);
    pos += 2 + block;
    ++messages;
  }
  std::memmove(buffer.data(), buffer.data() + pos, end - pos);
  return end - pos;
}

// The pipeline's consumer: decodes every block taken into the handler and
// gives how many it decoded.
int decode_taken(const std::vector<uint8_t>& taken, const kelda::de::LayoutRegistry& registry) {
  int decoded = 0;
  for (std::size_t pos = 0; pos < taken.size(); ++decoded) {
    uint32_t size = 0;
    std::memcpy(&size, taken.data() + pos, sizeof size);
    auto m = kelda::de::decode_message(registry, {taken.data() + pos + sizeof size, size});
    if (m && m.value()) on_tick(m.value()->id, m.value()->record.get());
    pos += sizeof size + size;
  }
  return decoded;
}

// The fairer reference: the least a receive path with a thread of its own
// does. A receiving thread reads the socket, cuts the stream into blocks and
// appends them, length first, to a queue; the consumer wakes, takes
// everything queued under one lock and decodes each block with the same
// codec into the same handler.
Timed pipeline(const std::vector<uint8_t>& bytes, const kelda::de::LayoutRegistry& registry) {
  Loopback link;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<uint8_t> queued;  // blocks: 4-byte native length, then the bytes
  bool consumer_waiting = false;
  bool ended = false;
  ThreadName named("pipe consume");
  const double cpu_start = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  std::thread writer = link.write_all(bytes, "pipe write");
  std::thread receiver([&] {
    ThreadName named("pipe receive");
    std::vector<uint8_t> buffer(64 * 1024);
    std::vector<uint8_t> batch;
    std::size_t carried = 0;
    int messages = 0;
    while (messages < kMessages) {
      ssize_t n = ::recv(link.client, buffer.data() + carried, buffer.size() - carried, 0);
      if (n <= 0) break;
      carried = cut_blocks(buffer, carried + static_cast<std::size_t>(n), batch, messages);
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        queued.insert(queued.end(), batch.begin(), batch.end());
        wake = consumer_waiting;
      }
      if (wake) cv.notify_one();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    cv.notify_one();
  });
  std::vector<uint8_t> taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      consumer_waiting = true;
      cv.wait(lock, [&] { return !queued.empty() || ended; });
      consumer_waiting = false;
      if (queued.empty()) break;
      taken.swap(queued);
    }
    decode_taken(taken, registry);
    taken.clear();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  receiver.join();
  writer.join();
  return {seconds, cpu_seconds() - cpu_start};
}

// The same pipeline over one link and one receiving thread for a whole run,
// as a connection lasts a trading day: each round writes the messages again
// and the consumer takes them; the thread sleeps in recv between rounds and
// ends when the link closes.
class KeptPipeline {
 public:
  KeptPipeline() : receiver_([this] { receive(); }) {}
  ~KeptPipeline() {
    ::shutdown(link_.server, SHUT_WR);
    receiver_.join();
  }
  KeptPipeline(const KeptPipeline&) = delete;
  KeptPipeline& operator=(const KeptPipeline&) = delete;

  Timed round(const std::vector<uint8_t>& bytes, const kelda::de::LayoutRegistry& registry) {
    ThreadName named("pipe consume");
    const double cpu_start = cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    std::thread writer = link_.write_all(bytes, "pipe write");
    std::vector<uint8_t> taken;
    for (int decoded = 0; decoded < kMessages;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        consumer_waiting_ = true;
        cv_.wait(lock, [&] { return !queued_.empty() || ended_; });
        consumer_waiting_ = false;
        if (queued_.empty()) break;
        taken.swap(queued_);
      }
      decoded += decode_taken(taken, registry);
      taken.clear();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    return {seconds, cpu_seconds() - cpu_start};
  }

 private:
  void receive() {
    ThreadName named("pipe receive");
    std::vector<uint8_t> buffer(64 * 1024);
    std::vector<uint8_t> batch;
    std::size_t carried = 0;
    int messages = 0;
    for (;;) {
      ssize_t n = ::recv(link_.client, buffer.data() + carried, buffer.size() - carried, 0);
      if (n <= 0) break;
      carried = cut_blocks(buffer, carried + static_cast<std::size_t>(n), batch, messages);
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.insert(queued_.end(), batch.begin(), batch.end());
        wake = consumer_waiting_;
      }
      if (wake) cv_.notify_one();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cv_.notify_one();
  }

  Loopback link_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t> queued_;  // blocks: 4-byte native length, then the bytes
  bool consumer_waiting_ = false;
  bool ended_ = false;
  std::thread receiver_;  // last: starts once the rest is made
};

Timed plain_recv(const std::vector<uint8_t>& bytes) {
  Loopback link;
  ThreadName named("plain recv");
  const double cpu_start = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  std::thread writer = link.write_all(bytes, "plain write");
  std::vector<uint8_t> buffer(64 * 1024);
  std::size_t carried = 0;
  int messages = 0;
  while (messages < kMessages) {
    ssize_t n = ::recv(link.client, buffer.data() + carried, buffer.size() - carried, 0);
    if (n <= 0) break;
    std::size_t end = carried + static_cast<std::size_t>(n);
    std::size_t pos = 0;
    while (end - pos >= 2) {
      std::size_t block = (std::size_t{buffer[pos]} << 8) | buffer[pos + 1];
      if (end - pos < 2 + block) break;
      benchmark::DoNotOptimize(buffer[pos + 2]);
      pos += 2 + block;
      ++messages;
    }
    std::memmove(buffer.data(), buffer.data() + pos, end - pos);
    carried = end - pos;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writer.join();
  return {seconds, cpu_seconds() - cpu_start};
}

// The stack's side of a round: a connection through the server double, on
// which the benchmark's Receiver takes what the transport stores.
struct StackLink {
  sd::ServerDouble server;
  Receiver receiver;
  zn_connection* connection = nullptr;
  std::unique_ptr<sd::Session> session;

  // Connects and waits for the permissions; false when it could not.
  bool open() {
    char error[512] = "";
    zn_conn_params params{1, 0, sd::ServerDouble::address(), server.port(), nullptr};
    zn_conn_setup setup{};
    setup.mode = ZN_SETUP_RECORD;
    setup.params = &params;
    zn_crypto_params crypto{};
    crypto.version = 1;
    crypto.selection_mode = 1;
    connection = zn_connect_ex(nullptr, nullptr, "bench", nullptr, &crypto, 0, 0, 0, 0, &setup,
                               &Receiver::callback, reinterpret_cast<uintptr_t>(&receiver), 0, 0, 0,
                               0, error, sizeof error);
    session = server.accept();
    if (connection == nullptr || !session || !session->handshake()) return false;
    while (!receiver.permitted.load()) std::this_thread::yield();
    kelda::bench::require(zn_set_connection_param(connection, 8, 0, 0, 0, error, sizeof error) == 1,
                          "zn_set_connection_param");
    return true;
  }
  ~StackLink() {
    char error[512] = "";
    if (connection != nullptr) zn_disconnect(connection, 1, error, sizeof error);
  }
};

// One round of the stack: its wall and processor time, and what the
// scheduler did with its two threads.
struct StackRound {
  double seconds = 0;
  double cpu = 0;
  kelda::bench::ThreadStats caller_before, caller_after, receive_before, receive_after;
};

StackRound stack_round(StackLink& link, const std::vector<uint8_t>& bytes) {
  StackRound r;
  g_handled.store(0);
  ThreadName named("stack drain");
  const pid_t caller_tid = ::gettid();
  const pid_t receive_tid = kelda::bench::thread_named("zn receive");
  r.caller_before = kelda::bench::thread_stats(caller_tid);
  r.receive_before = kelda::bench::thread_stats(receive_tid);
  const double cpu_start = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    ThreadName named("stack write");
    link.session->write(bytes);
  });
  link.receiver.drain(link.connection, g_handled, kMessages);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.caller_after = kelda::bench::thread_stats(caller_tid);
  r.receive_after = kelda::bench::thread_stats(receive_tid);
  writer.join();
  r.cpu = cpu_seconds() - cpu_start;
  return r;
}

// The scheduler's figures of the stack's rounds, reported as counters.
class RoundFigures {
 public:
  void add(const StackRound& r) {
    const kelda::bench::ThreadStats caller = r.caller_after - r.caller_before;
    const kelda::bench::ThreadStats received = r.receive_after - r.receive_before;
    if (!caller.valid || !received.valid) return;
    const bool begun_apart = r.caller_before.processor != r.receive_before.processor;
    stack_ms_.push_back(r.seconds * 1e3);
    caller_ms_.push_back(caller.cpu_ms);
    receive_ms_.push_back(received.cpu_ms);
    caller_sleeps_.push_back(caller.sleeps);
    receive_sleeps_.push_back(received.sleeps);
    caller_preempted_.push_back(caller.preempted);
    receive_preempted_.push_back(received.preempted);
    migrations_.push_back(caller.migrations + received.migrations);
    apart_before_.push_back(begun_apart);
    apart_after_.push_back(r.caller_after.processor != r.receive_after.processor);
    (begun_apart ? begun_apart_ms_ : begun_together_ms_).push_back(r.seconds * 1e3);
    if (std::getenv("KELDA_RECEIVE_ROUNDS") != nullptr) {
      std::fprintf(stderr,
                   "round %ld us: caller %ld us, receive thread %ld us; processors %d/%d -> %d/%d; "
                   "migrations %ld/%ld, sleeps %ld/%ld, preempted %ld/%ld\n",
                   std::lround(r.seconds * 1e6), std::lround(caller.cpu_ms * 1e3),
                   std::lround(received.cpu_ms * 1e3), r.caller_before.processor,
                   r.receive_before.processor, r.caller_after.processor, r.receive_after.processor,
                   std::lround(caller.migrations), std::lround(received.migrations),
                   std::lround(caller.sleeps), std::lround(received.sleeps),
                   std::lround(caller.preempted), std::lround(received.preempted));
    }
  }

  void report(benchmark::State& state) const {
    using kelda::bench::median;
    auto share = [](const std::vector<double>& v) {
      double n = 0;
      for (double x : v) n += x;
      return v.empty() ? 0 : n / static_cast<double>(v.size());
    };
    state.counters["stack_ms"] = median(stack_ms_);
    state.counters["caller_ms"] = median(caller_ms_);
    state.counters["receive_ms"] = median(receive_ms_);
    state.counters["caller_sleeps"] = median(caller_sleeps_);
    state.counters["receive_sleeps"] = median(receive_sleeps_);
    state.counters["caller_preempted"] = median(caller_preempted_);
    state.counters["receive_preempted"] = median(receive_preempted_);
    state.counters["migrations"] = median(migrations_);
    state.counters["apart_before"] = share(apart_before_);
    state.counters["apart_after"] = share(apart_after_);
    state.counters["begun_apart_ms"] = median(begun_apart_ms_);
    state.counters["begun_together_ms"] = median(begun_together_ms_);
  }

 private:
  std::vector<double> stack_ms_, caller_ms_, receive_ms_, caller_sleeps_, receive_sleeps_,
      caller_preempted_, receive_preempted_, migrations_, apart_before_, apart_after_,
      begun_apart_ms_, begun_together_ms_;
};

// Every round on a link of its own (the stack's connection and the
// pipeline's threads made for the round), or, with `kept_links`, every round
// on the same ones, made before the first round.
void receive_rounds(benchmark::State& state, bool kept_links) {
  set_crypto_port(std::make_shared<kelda::dtcp::testing::FakeCrypto>());
  char error[512] = "";
  if (!zn_is_initialized()) zn_init("", g_registry, g_handlers, 0, 0, 0, 0, 0, 0, 0, 0, error, 512);
  const std::vector<uint8_t> bytes = framed_ticks();
  const auto registry = kelda::de::LayoutRegistry::build(g_registry, "bench");
  if (!registry) {
    state.SkipWithError("no layouts");
    return;
  }
  std::unique_ptr<StackLink> kept_stack;
  std::unique_ptr<KeptPipeline> kept_pipeline;
  if (kept_links) {
    kept_stack = std::make_unique<StackLink>();
    if (!kept_stack->open()) {
      state.SkipWithError("no connection");
      return;
    }
    kept_pipeline = std::make_unique<KeptPipeline>();
  }
  // The stack against each reference, on wall and on processor time; the
  // references run after the stack in one round and before it in the next.
  kelda::bench::Pairs by_plain, by_plain_cpu, by_pipeline, by_pipeline_cpu;
  RoundFigures figures;
  for (auto _ : state) {
    state.PauseTiming();
    const bool references_first = by_pipeline.reference_first();
    Timed plain, piped;
    auto references = [&] {
      plain = plain_recv(bytes);
      g_handled.store(0);
      piped = kept_links ? kept_pipeline->round(bytes, registry.value())
                         : pipeline(bytes, registry.value());
      if (g_handled.load() != kMessages) state.SkipWithError("the pipeline lost messages");
    };
    if (references_first) references();
    std::unique_ptr<StackLink> own_stack;
    if (!kept_links) {
      own_stack = std::make_unique<StackLink>();
      if (!own_stack->open()) {
        state.SkipWithError("no connection");
        break;
      }
    }
    state.ResumeTiming();
    const StackRound round = stack_round(kept_links ? *kept_stack : *own_stack, bytes);
    state.PauseTiming();
    figures.add(round);
    own_stack.reset();
    if (!references_first) references();
    by_plain.add(round.seconds, plain.seconds);
    by_plain_cpu.add(round.cpu, plain.cpu);
    by_pipeline.add(round.seconds, piped.seconds);
    by_pipeline_cpu.add(round.cpu, piped.cpu);
    state.ResumeTiming();
  }
  kept_stack.reset();
  kept_pipeline.reset();
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["x_plain_recv"] = by_plain.ratio();
  state.counters["rounds"] = static_cast<double>(by_plain.rounds());
  state.counters["cpu_x_plain_recv"] = by_plain_cpu.ratio();
  state.counters["x_pipeline"] = by_pipeline.ratio();
  state.counters["cpu_x_pipeline"] = by_pipeline_cpu.ratio();
  figures.report(state);
  zn_tcp_fin();
  set_crypto_port(nullptr);
}

void BM_TransportReceive(benchmark::State& state) { receive_rounds(state, false); }
void BM_TransportReceiveKeptLinks(benchmark::State& state) { receive_rounds(state, true); }

}  // namespace

BENCHMARK(BM_TransportReceive)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_TransportReceiveKeptLinks)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_MAIN();
