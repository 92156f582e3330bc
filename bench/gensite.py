#!/usr/bin/env python3
"""Writes a synthetic web site for the whole-site benchmark.

gensite.py FOLDER [PAGES] [PICTURES]

FOLDER/www gets PAGES pages (p/0.html is the start) and PICTURES pictures of
a few kilobytes, each beginning with its format's signature; pages link to
each other, to a foreign site and to excluded files. FOLDER/paths.txt lists
every page and picture path, one a line, for the transport floor.
"""
import os
import random
import sys

SIGNATURES = {
    "jpg": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00",
    "png": b"\x89PNG\r\n\x1a\n",
    "gif": b"GIF89a",
    "ico": b"\x00\x00\x01\x00",
}
# Mostly JPG, as on real picture sites.
KINDS = ["jpg"] * 12 + ["png"] * 4 + ["gif"] * 3 + ["ico"]


def main():
    folder = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    pictures = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    rnd = random.Random(5)
    www = os.path.join(folder, "www")
    os.makedirs(os.path.join(www, "p"), exist_ok=True)
    os.makedirs(os.path.join(www, "img"), exist_ok=True)

    paths = []
    per_page = [[] for _ in range(pages)]
    for n in range(pictures):
        kind = rnd.choice(KINDS)
        name = "/img/%d.%s" % (n, kind)
        size = rnd.randint(2000, 6000)
        body = SIGNATURES[kind] + bytes(rnd.getrandbits(8) for _ in range(16))
        body += bytes([n % 251]) * (size - len(body))
        with open(www + name, "wb") as f:
            f.write(body)
        per_page[n % pages].append(name)

    for i in range(pages):
        links = {(i + 1) % pages, rnd.randrange(pages), rnd.randrange(pages), i // 2}
        out = ["<!DOCTYPE html><html><head><title>Page %d</title></head><body>" % i,
               "<h1>Gallery page %d</h1><p>" % i + "Some words about the pictures. " * 8 + "</p>"]
        for name in per_page[i]:
            out.append('<div class="pic"><img src="%s" alt="picture"></div>' % name)
        for j in sorted(links):
            # Both absolute and relative forms, as sites mix them.
            href = "/p/%d.html" % j if j % 2 else "%d.html" % j
            out.append('<a href="%s">page %d</a> ' % (href, j))
        out.append('<a href="http://foreign.invalid/p/%d.html">elsewhere</a>' % i)
        out.append('<a href="/files/%d.zip">archive</a> <a href="/files/%d.pdf">pdf</a>' % (i, i))
        out.append("</body></html>\n")
        with open(os.path.join(www, "p", "%d.html" % i), "w") as f:
            f.write("\n".join(out))
        paths.append("/p/%d.html" % i)
        paths.extend(per_page[i])

    with open(os.path.join(folder, "paths.txt"), "w") as f:
        f.write("\n".join(paths) + "\n")


if __name__ == "__main__":
    main()
