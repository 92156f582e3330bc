#!/usr/bin/env python3
"""Writes a site of a few big pictures for the whole-site benchmark.

genbig.py FOLDER [PICTURES] [MB]

FOLDER/www/p/0.html links PICTURES pictures (default 20) of MB megabytes
(default 50) each, JPEG by their signature; FOLDER/paths.txt lists the page
and every picture path, one a line, for the transport floor.
"""
import os
import sys


def main():
    folder = sys.argv[1]
    pictures = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    mb = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    www = os.path.join(folder, "www")
    os.makedirs(os.path.join(www, "p"), exist_ok=True)
    os.makedirs(os.path.join(www, "img"), exist_ok=True)
    paths = ["/p/0.html"]
    chunk = os.urandom(1 << 20)
    out = ["<!DOCTYPE html><html><head><title>Big pictures</title></head><body>"]
    for n in range(pictures):
        name = "/img/big%d.jpg" % n
        with open(www + name, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes([n]))
            for _ in range(mb):
                f.write(chunk)
        out.append('<img src="%s" alt="picture">' % name)
        paths.append(name)
    out.append("</body></html>\n")
    with open(os.path.join(www, "p", "0.html"), "w") as f:
        f.write("\n".join(out))
    with open(os.path.join(folder, "paths.txt"), "w") as f:
        f.write("\n".join(paths) + "\n")


if __name__ == "__main__":
    main()
