#!/usr/bin/env python3
"""Writes the discovery benchmark's pages in other encodings, and their reference.

encpages.py OUT_FOLDER

OUT_FOLDER/e/<name>/page.html: markup as Chinese, Japanese, Korean and Western sites
write it, in the page's own bytes; OUT_FOLDER/e/<name>/page.type, when present, is
the Content-Type the page is served with (else text/html, no charset).
OUT_FOLDER/reference.tsv: the reference in the shape of ../shared/discovery's: each
picture's address as a browser requests it, by the URL standard: the path
percent-encoded as UTF-8, the query in the page's encoding."""
import os, sys

SITE = '@SITE@'


def pct(data, keep):
    return ''.join(chr(b) if 0x20 < b < 0x7F and chr(b) in keep else '%%%02X' % b for b in data)


PATH_KEEP = set(map(chr, range(0x21, 0x7F))) - set('"#<>?`{}^%')
QUERY_KEEP = set(map(chr, range(0x21, 0x7F))) - set('"#<>\'%')


def address(page, link, codec):
    """link is a path from the root ("/...") or relative to the page's folder,
    with an optional query; text, not bytes."""
    path, _, query = link.partition('?')
    if not path.startswith('/'):
        path = '/e/%s/%s' % (page, path)
    out = SITE + pct(path.encode('utf-8'), PATH_KEEP)
    if query:
        q = codec if codec not in ('utf-16-le', 'utf-16-be') else 'utf-8'
        out += '?' + pct(query.encode(q), QUERY_KEEP)
    return out


# name, codec for the bytes, how the page says it (header Content-Type or None),
# markup template with {head} for its <meta>, pictures as (source, link).
PAGES = [
    ('gbk-header', 'gbk', 'text/html; charset=GBK', '',
     [('img src', '图片/猫.jpg'), ('img src', '/e/gbk-header/新闻/头条.png?size=大'),
      ('srcset', '图片/大图.jpg'), ('a href', '下载/壁纸.jpg')]),
    ('gb2312-meta', 'gbk', None,
     '<meta http-equiv="Content-Type" content="text/html; charset=gb2312">',
     [('img src', '照片/风景.jpg'), ('lazy attr', '照片/懒加载.jpg'),
      ('og:image/meta', '/e/gb2312-meta/分享.jpg')]),
    ('gb18030-meta', 'gb18030', None, '<meta charset="gb18030">',
     [('img src', '字/\U00020000.jpg'), ('img src', '字/€.png?t=€')]),
    ('big5-meta', 'big5hkscs', None,
     '<meta http-equiv="Content-Type" content="text/html; charset=big5">',
     [('img src', '功能/許可.jpg'), ('img src', '圖片/台北.jpg?地=台北'),
      ('noscript', '圖片/备.jpg'.replace('备', '備'))]),
    ('shift-jis-meta', 'cp932', None, '<meta charset="Shift_JIS">',
     [('img src', '写真/表示.jpg'), ('img src', 'ソフト/能力.png'),
      ('srcset', '画像/十.jpg?検索=表'), ('a href', '壁紙/予定.jpg')]),
    ('euc-jp-meta', 'euc_jp', None, '<meta charset="EUC-JP">',
     [('img src', '写真/東京.jpg'), ('img src', '写真/大阪.jpg?町=梅田')]),
    ('euc-kr-meta', 'cp949', None, '<meta charset="euc-kr">',
     [('img src', '사진/한국.jpg'), ('img src', '사진/서울.png?q=서울')]),
    ('latin1-header', 'cp1252', 'text/html; charset=ISO-8859-1', '',
     [('img src', 'images/café.jpg'), ('img src', 'images/crème.png?t=brûlée'),
      ('img src', 'images/€uro.jpg')]),
    ('utf16-bom', 'utf-16-le', None, '',
     [('img src', '图片/一.jpg'), ('img src', 'パス/二.jpg?q=三')]),
    # A NUL byte before the pictures: a character of the page, not its end.
    ('utf8-nul', 'utf-8', None, '<meta charset="utf-8">',
     [('img src', 'photos/after-nul.jpg'), ('img src', 'photos/照片.jpg')]),
    # No label at all: bytes that are no UTF-8, as old Chinese sites serve them.
    ('gbk-unlabelled', 'gbk', None, '',
     [('img src', '图片/旧站.jpg'), ('img src', '图片/老图.jpg')]),
]


def markup(source, link):
    if source == 'img src':
        return '<img src="%s" alt="">' % link
    if source == 'srcset':
        return '<img src="small.jpg" srcset="small.jpg 300w, %s 1200w">' % link
    if source == 'lazy attr':
        return '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-src="%s">' % link
    if source == 'noscript':
        return '<noscript><img src="%s"></noscript>' % link
    if source == 'og:image/meta':
        return '<meta property="og:image" content="%s">' % link
    if source == 'a href':
        return '<a href="%s">大图</a>' % link
    raise ValueError(source)


def main():
    out = sys.argv[1]
    rows = ['# page\telement\tbest\tkind\tsource\taddress']
    for name, codec, header, head, pictures in PAGES:
        folder = os.path.join(out, 'e', name)
        os.makedirs(folder, exist_ok=True)
        metas = [markup(s, l) for s, l in pictures if s == 'og:image/meta']
        body = [markup(s, l) for s, l in pictures if s != 'og:image/meta']
        html = ('<!DOCTYPE html>\n<html><head>%s<title>页面</title>%s</head>\n<body>\n%s\n'
                '</body></html>\n') % (head, ''.join(metas), '\n'.join(body))
        data = html.encode(codec, errors='xmlcharrefreplace')
        if name.endswith('-nul'):
            data = data.replace(b'<body>', b'<body>\0', 1)
        if codec == 'utf-16-le':
            data = b'\xff\xfe' + data
        with open(os.path.join(folder, 'page.html'), 'wb') as f:
            f.write(data)
        if header:
            with open(os.path.join(folder, 'page.type'), 'w') as f:
                f.write(header)
        for n, (source, link) in enumerate(pictures, 1):
            a = address(name, link, codec)
            ext = a.split('?')[0].rsplit('.', 1)[-1].lower()
            rows.append('\t'.join(['e/' + name, str(n), '1', ext, source, a]))
            if source == 'srcset':
                rows.append('\t'.join(['e/' + name, str(n), '0', 'jpg', source,
                                       address(name, 'small.jpg', codec)]))
    with open(os.path.join(out, 'reference.tsv'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(rows) + '\n')


main()
