#!/usr/bin/env python3
"""Writes the fenced code blocks of the installed guide into a folder, as a
reader would paste them: block-N.LANG (N from 1, in the guide's order), and
prints one line per block: N LANG FILE. PREFIX and PORT stay as they are;
the caller puts its own in.

Usage: guide_blocks.py GUIDE FOLDER"""
import os
import re
import sys


def main():
    guide, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    text = open(guide, encoding="utf-8").read()
    blocks = re.findall(r"^```(\w+)\n(.*?)^```$", text, flags=re.S | re.M)
    if not blocks:
        sys.exit("guide_blocks: no code block in " + guide)
    for n, (lang, body) in enumerate(blocks, 1):
        path = os.path.join(folder, "block-%d.%s" % (n, lang))
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
        print(n, lang, path)


if __name__ == "__main__":
    main()
