<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Cli</name>
    <message>
        <source>%1: 图片无法保存,已停止: %2</source>
        <translation>%1: pictures cannot be saved, stopped: %2</translation>
    </message>
    <message>
        <source>此站点之前遍历过，是否续传? [Y/n] </source>
        <translation>This site was walked before; resume? [Y/n] </translation>
    </message>
    <message>
        <source>pages: 无法读取 --file &apos;%1&apos;: %2</source>
        <translation>pages: cannot read --file &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>%1 (地址列表为空)</source>
        <translation>%1 (the address list is empty)</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source> (已存在 %1 个，不在大小范围内 %2 个，robots.txt 不允许 %3 个)</source>
        <translation> (%1 on disk, %2 outside the size window, %3 by robots.txt)</translation>
    </message>
    <message>
        <source>%1: 已分析网页 %2 个，已下载图片 %3 个，失败 %4 个，跳过 %5 个%6，用时 %7 秒</source>
        <translation>%1: %2 pages analysed, %3 pictures saved, %4 failed, %5 skipped%6, %7 s</translation>
    </message>
    <message>
        <source>用法见 &apos;pictorva-cli --help&apos;。</source>
        <translation>Try &apos;pictorva-cli --help&apos;.</translation>
    </message>
    <message>
        <source>无法写入 %1 下的数据目录</source>
        <translation>cannot write the data folders under %1</translation>
    </message>
    <message>
        <source>--kinds 至少要给出 %1 中的一种</source>
        <translation>--kinds needs at least one of %1</translation>
    </message>
    <message>
        <source>--kinds 中的图片类型 &apos;%1&apos; 未知 (可用 %2 或 all)</source>
        <translation>unknown picture kind &apos;%1&apos; in --kinds (use %2 or all)</translation>
    </message>
    <message>
        <source>缺少命令: site、pages 或 search (见 --help)</source>
        <translation>missing command: site, pages or search (see --help)</translation>
    </message>
    <message>
        <source>未知命令 &apos;%1&apos; (可用 site、pages 或 search)</source>
        <translation>unknown command &apos;%1&apos; (use site, pages or search)</translation>
    </message>
    <message>
        <source>%1 需要一个值</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>%1 不接受值</source>
        <translation>%1 takes no value</translation>
    </message>
    <message>
        <source>--size 需要以 KB 为单位的 MIN-MAX，例如 2-30000，而不是 &apos;%1&apos;</source>
        <translation>--size expects MIN-MAX in kilobytes, e.g. 2-30000, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--out 需要一个目录</source>
        <translation>--out needs a folder</translation>
    </message>
    <message>
        <source>--cookies 需要一个 cookies.txt 文件</source>
        <translation>--cookies needs a cookies.txt file</translation>
    </message>
    <message>
        <source>--header 需要 &apos;Name: value&apos; 的形式</source>
        <translation>--header expects &apos;Name: value&apos;</translation>
    </message>
    <message>
        <source>--retries 需要一个整数，而不是 &apos;%1&apos;</source>
        <translation>--retries expects a whole number, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--jobs 需要 1 到 16 之间的数，而不是 &apos;%1&apos;</source>
        <translation>--jobs expects a number of 1 to 16, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--file 需要一个文件名</source>
        <translation>--file needs a file name</translation>
    </message>
    <message>
        <source>--range 需要 FIRST-LAST 的形式，例如 1-13，而不是 &apos;%1&apos;</source>
        <translation>--range expects FIRST-LAST, e.g. 1-13, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--depth 需要一个整数 (结果页数)，而不是 &apos;%1&apos;</source>
        <translation>--depth expects a whole number of result pages, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%2 命令没有选项 &apos;%1&apos;</source>
        <translation>unknown option &apos;%1&apos; for %2</translation>
    </message>
    <message>
        <source>site: --resume 和 --restart 不能同时使用</source>
        <translation>site: --resume and --restart exclude each other</translation>
    </message>
    <message>
        <source>site: 缺少网址 URL</source>
        <translation>site: missing URL</translation>
    </message>
    <message>
        <source>pages: --pattern 需要同时给出 --range FIRST-LAST</source>
        <translation>pages: --pattern needs --range FIRST-LAST</translation>
    </message>
    <message>
        <source>pages: --range 需要同时给出 --pattern P</source>
        <translation>pages: --range needs --pattern P</translation>
    </message>
    <message>
        <source>pages: 没有给出网页地址 (URL...、--file F、- 或 --pattern P --range A-B)</source>
        <translation>pages: no page addresses given (URL..., --file F, - or --pattern P --range A-B)</translation>
    </message>
    <message>
        <source>search: 缺少关键词 KEYWORD</source>
        <translation>search: missing KEYWORD</translation>
    </message>
    <message>
        <source>search: 只能给出一个关键词 KEYWORD (含空格时请加引号)，多出了 &apos;%1&apos;</source>
        <translation>search: one KEYWORD only (quote it when it has spaces), got also &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--wait 需要 0 到 3600 之间的秒数，而不是 &apos;%1&apos;</source>
        <translation>--wait expects seconds from 0 to 3600, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--streams 需要 1 到 256 之间的数，而不是 &apos;%1&apos;</source>
        <translation>--streams expects a number of 1 to 256, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--ca-certificate 需要一个 PEM 证书文件</source>
        <translation>--ca-certificate needs a PEM certificate file</translation>
    </message>
    <message>
        <source>--timeout 需要大于 0、至多 3600 的秒数，而不是 &apos;%1&apos;</source>
        <translation>--timeout expects seconds above 0 and up to 3600, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--limit-rate 需要每秒字节数，可带 k 或 m，例如 200k，而不是 &apos;%1&apos;</source>
        <translation>--limit-rate expects bytes a second, with k or m, e.g. 200k, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>未知命令 &apos;%1&apos; (是不是要用 %2?)</source>
        <translation>unknown command &apos;%1&apos; (did you mean %2?)</translation>
    </message>
    <message>
        <source>%2 命令没有选项 &apos;%1&apos; (是不是要用 %3?)</source>
        <translation>unknown option &apos;%1&apos; for %2 (did you mean %3?)</translation>
    </message>
    <message>
        <source>%1 已全部分析</source>
        <translation>the walk of %1 is complete</translation>
    </message>
    <message>
        <source>site: 此站点的遍历保存在 %1,续传请用 --out %1</source>
        <translation>site: the walk of this site saves into %1; resume with --out %1</translation>
    </message>
    <message>
        <source>密码: </source>
        <translation>Password: </translation>
    </message>
    <message>
        <source>--ask-password 需要一个终端</source>
        <translation>--ask-password needs a terminal</translation>
    </message>
    <message>
        <source>无法写入 --log &apos;%1&apos;: %2</source>
        <translation>cannot write --log &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>--log 需要一个文件名</source>
        <translation>--log needs a file name</translation>
    </message>
    <message>
        <source>--user 需要一个用户名</source>
        <translation>--user needs a user name</translation>
    </message>
    <message>
        <source>--password 和 --ask-password 不能同时使用</source>
        <translation>--password and --ask-password cannot be used together</translation>
    </message>
    <message>
        <source>--depth 需要 0 或更大的整数 (链接的层数) 或 inf，而不是 &apos;%1&apos;</source>
        <translation>--depth expects a whole number of 0 or more (link levels) or inf, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--max-pages 需要 0 或更大的整数，而不是 &apos;%1&apos;</source>
        <translation>--max-pages expects a whole number of 0 or more, got &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1 需要一个正则表达式，&apos;%2&apos; 不是: %3</source>
        <translation>%1 needs a regular expression; &apos;%2&apos; is none: %3</translation>
    </message>
    <message>
        <source>--exclude-directories 需要以逗号分隔的目录，例如 /tmp,/private</source>
        <translation>--exclude-directories needs comma-separated folders, for example /tmp,/private</translation>
    </message>
    <message>
        <source>用法: pictorva-cli [--quiet] 命令 [选项]

不开窗口运行 Pictorva 的三种任务，所用的目录、数据库和文件与窗口程序相同。

命令:
  site URL... [--kinds K] [--size MIN-MAX] [--out DIR]
       [--resume | --restart] [--dry-run]
      从 URL 开始遍历整个网站，保存其中的图片。网页队列按站点保存，中断的
      遍历可以续传。站点留有之前的队列而又没有给出 --resume 或 --restart
      时，若标准输入和标准错误都是终端就询问，否则续传。
      同一站点的几个 URL 共用该站点的队列；不同站点依次遍历，各有各的队列。
      默认目录: &lt;Pictures&gt;/Pictorva/&lt;site&gt;/
  pages [--kinds K] [--size MIN-MAX] [--out DIR] [--urls]
        [URL... | --file F | -] [--pattern P --range A-B]
      保存所给网页上的图片: 网址可以作为参数给出，可以从文件 (--file F) 或
      标准输入 (-) 每行读一个，也可以由模式生成: 模式中的 &quot;(*)&quot; (没有时为
      每个 &quot;*&quot;) 依次换成 A..B 的每个数。
      默认目录: &lt;Pictures&gt;/Pictorva/单页图片/
      --urls 读取网页，为找到的每张图片输出一行 &quot;网页&lt;TAB&gt;图片地址&quot;，不下载
      任何图片 (没有已知扩展名的地址也列出: 只有其内容才能说明类型)。
  search KEYWORD [--depth N] [--out DIR]
      保存图片搜索为 KEYWORD 返回的图片，共 N+1 个结果页 (默认 20)。
      默认目录: &lt;Pictures&gt;/Pictorva/&lt;keyword&gt;/

选项:
  --kinds K       图片类型，以逗号分隔: jpg,gif,png,ico,webp,avif,svg，
                  或 all (默认 jpg)
  --size MIN-MAX  只保存 MIN 到 MAX KB 的图片 (先发 HEAD 请求)
  --out DIR       保存到 DIR，而不是默认目录
  --resume        继续该站点之前的遍历
  --restart       丢弃该站点之前的遍历，从头开始
  -l, --depth N   site: 只跟随 N 层链接 (起始页上的链接为第 1 层；0 只读起始
                  页；默认或 inf 为不限)
  --max-pages N   site: 最多分析 N 个网页，续传时之前分析过的也算在内 (0 为
                  不限)
  --no-parent     site: 只读取起始地址所在目录之下的网页 (图片在哪里都可以)
  --accept-regex R  site: 只读取、只保存完整地址与正则表达式 R 相符的网页和
                  图片 (起始地址除外)
  --reject-regex R  site: 不读取、不保存完整地址与 R 相符的网页和图片
  --exclude-directories LIST  site: 不进入以逗号分隔的这些目录 (可用通配符
                  * ? [])，例如 /tmp,/*/private
  --dry-run       site: 遍历网页，为要下载的每张图片输出一行 &quot;网页&lt;TAB&gt;图片
                  地址&quot; (同 pages --urls)，不保存任何东西，队列保持原样
  -j, --jobs N    同时下载的图片数，1 到 16 (默认 4；同一主机最多 N 张)；
                  1 为逐张下载
  --wait S        同一主机的两个请求开始之间至少相隔 S 秒 (可带小数；默认 0；
                  robots.txt 的 Crawl-delay 更长时以它为准)
  --streams N     HTTP/2 主机: 最多 --jobs 个连接，每个连接同时最多 N 个请求
                  (1 到 256，默认 32；服务器的上限更小时以它为准)
  --user-agent S  每个请求都以 S 作为 User-Agent
  --no-referer    不发送 Referer (默认像浏览器一样：同源带完整网页地址，跨源只带
                  源，https 到 http 不带；遵守网页的 Referrer-Policy)
  --referer URL   pages: 读取网页时发送的 Referer
  --cookies FILE  从 Netscape 格式的 cookies.txt 读取 cookie；服务器设置的
                  cookie 在本次运行中保留。不会写到任何地方。
  --header &apos;N: V&apos; 附加的请求头 (可重复)；只发往起始网站
  --proxy URL     http、https 或 socks5 代理 (默认: 直接连接)
  --proxy-from-env  使用 http_proxy/https_proxy/no_proxy 环境变量
  --retries N     连接失败、超时、429 或 5xx 应答后重试，依次等待 1、2、4 ...
                  秒或 Retry-After (默认 3)
  --retry-connrefused  连接被拒绝时也重试 (默认被拒绝即失败)
  --timeout S     连接和等待数据的时限: S 秒内连接不上或没有收到任何字节即放弃
                  (不限制整个传输的时间)
  --limit-rate R  本次运行所有传输合计每秒最多接收 R 字节，可带 k 或 m，例如
                  200k、1m
  --ca-certificate FILE  用 FILE (PEM) 中的 CA 证书代替系统的来检查服务器
                  证书 (未给出时依次看 CURL_CA_BUNDLE、SSL_CERT_FILE 和
                  SSL_CERT_DIR)
  -k, --no-check-certificate  不检查服务器证书 (每次运行都会警告)
  --user U        site、pages: 用户名，只发往起始网站的主机 (也可写在网址中:
                  http://U:P@host/)；不会写到任何地方
  --password P    site、pages: 与 --user 一起发送的密码
  --ask-password  site、pages: 从终端读取密码，不回显 (~/.netrc 中列出的主机
                  也用其中的登录信息)
  -v, --verbose   在标准错误上输出每个请求、应答、重定向、重试和 robots.txt
                  的决定
  --log FILE      把 -v 的各行写入 FILE
  --ignore-robots site: 站点的 robots.txt 禁止的也遍历
  --no-css        不保存只在样式表 (&lt;style&gt; 和链接的 .css) 中的图片
  --json          各行以 JSON Lines 输出: number、address、name、path、
                  bytes、state (saved、skipped、failed、save-failed) 和 reason
  -q, --quiet     标准错误上只输出错误
  -h, --help      显示本说明
  -V, --version   显示版本

输出: 每张完成的图片在标准输出上占一行，以制表符分隔: 编号、地址、本地名、
大小、状态、完整路径 (图片未保存时为空)。字段中的 &quot;\&quot; 写作 &quot;\\&quot;，制表符写作
&quot;\t&quot;，换行写作 &quot;\n&quot;，其他控制字符写作 &quot;\xNN&quot;。状态在任何语言下都是 已下载、
跳过、下载失败 和 保存失败 (图片搜索为 OK 和 Failed)。进度输出到标准错误，最后
是一行总结。

语言: zh_* 区域设置以及 C 或 POSIX 下为中文，其他区域设置下为英文 (依次看
LC_ALL、LC_MESSAGES、LANG)。

退出码:
  0    任务运行到结束，每张图片都已保存或跳过
  1    任务不得不停止 (站点的队列无法写入)
  2    用法错误 (包括 http 和 https 以外的网址)
  3    任务运行到结束，但有图片下载失败
  4    一个网页都没能读取 (遍历的起始页、pages 任务的每个网页、搜索的每个
       结果页)
  130  被 SIGINT (Ctrl-C) 中断，143 为 SIGTERM，141 为标准输出被读取方关闭:
       任务在下一个暂停点结束；之后的 &quot;site --resume&quot; 继续该遍历
</source>
        <translation>Usage: pictorva-cli [--quiet] COMMAND [OPTIONS]

Runs the three Pictorva tasks without a window, with the same folders,
databases and files as the window program.

Commands:
  site URL... [--kinds K] [--size MIN-MAX] [--out DIR]
       [--resume | --restart] [--dry-run]
      Walk a whole site from URL and save its pictures. The page queue is kept
      per site, so an interrupted walk can be resumed. When the site has a
      queue from before and neither --resume nor --restart is given, the
      question is asked when standard input and standard error are a
      terminal; otherwise the walk resumes.
      Several URLs of one site share its queue; other sites are walked one
      after another, each with its own.
      Default folder: &lt;Pictures&gt;/Pictorva/&lt;site&gt;/
  pages [--kinds K] [--size MIN-MAX] [--out DIR] [--urls]
        [URL... | --file F | -] [--pattern P --range A-B]
      Save the pictures of the given pages: addresses as arguments, one per
      line from a file (--file F) or standard input (-), or generated from a
      pattern whose &quot;(*)&quot; (or else every &quot;*&quot;) takes each number of A..B.
      Default folder: &lt;Pictures&gt;/Pictorva/单页图片/
      --urls reads the pages and prints &quot;page&lt;TAB&gt;picture address&quot; for every
      picture found there, fetching no picture (an address without a known
      extension is listed too: only its bytes would tell its kind).
  search KEYWORD [--depth N] [--out DIR]
      Save the pictures an image search returns for KEYWORD, over N+1
      result pages (default 20).
      Default folder: &lt;Pictures&gt;/Pictorva/&lt;keyword&gt;/

Options:
  --kinds K       picture kinds, comma separated: jpg,gif,png,ico,webp,avif,svg,
                  or all (default jpg)
  --size MIN-MAX  save only pictures of MIN to MAX KB (a HEAD request first)
  --out DIR       save folder instead of the default one
  --resume        continue the site&apos;s earlier walk
  --restart       forget the site&apos;s earlier walk and start over
  -l, --depth N   site: follow links N deep at most (the links of the start
                  page are depth 1; 0 reads the start page only; default or
                  inf: no limit)
  --max-pages N   site: analyse N pages at most, those of the earlier runs of
                  a resumed walk included (0: no limit)
  --no-parent     site: read only pages under the folder of a start address
                  (pictures may be anywhere)
  --accept-regex R  site: read and save only pages and pictures whose whole
                  address matches the regular expression R (starts aside)
  --reject-regex R  site: leave out pages and pictures whose address matches R
  --exclude-directories LIST  site: leave out these comma-separated folders
                  (wildcards * ? [] allowed), for example /tmp,/*/private
  --dry-run       site: walk the pages and print &quot;page&lt;TAB&gt;picture address&quot;
                  for each picture it would fetch (as pages --urls); save
                  nothing and leave the queue as it was
  -j, --jobs N    pictures under way at once, 1 to 16 (default 4; at most N
                  to one host); 1 fetches one after the other
  --wait S        at least S seconds (decimals too) between the starts of two
                  requests to one host (default 0; a robots.txt Crawl-delay
                  counts when it is longer)
  --streams N     on a host that speaks HTTP/2: at most --jobs connections with
                  up to N requests at once on each (1 to 256, default 32; the
                  server&apos;s own limit counts when lower)
  --user-agent S  send S as the User-Agent of every request
  --no-referer    send no Referer (by default as a browser: the page to its own
                  origin, the origin alone to others, none from https to http;
                  the page&apos;s Referrer-Policy holds)
  --referer URL   pages: the Referer of the page reads
  --cookies FILE  cookies from a Netscape cookies.txt; cookies servers set
                  are kept for the run. Never written anywhere.
  --header &apos;N: V&apos; an extra request header (repeatable); sent to the start site
                  only, never to pictures on other sites
  --proxy URL     an http, https or socks5 proxy (default: direct)
  --proxy-from-env  use the http_proxy/https_proxy/no_proxy variables
  --retries N     tries again after a failed connection, time-out, 429 or
                  5xx answer, waiting 1, 2, 4 ... s or Retry-After (default 3)
  --retry-connrefused  try a refused connection again too (by default a
                  refusal is final)
  --timeout S     connect and idle limit: give up when no connection is made
                  or no byte arrives for S seconds (the whole transfer has
                  no limit)
  --limit-rate R  receive at most R bytes a second in all the run&apos;s transfers
                  together, with k or m, e.g. 200k, 1m
  --ca-certificate FILE  check server certificates against the CA
                  certificates of FILE (PEM) instead of the system&apos;s (when
                  not given: CURL_CA_BUNDLE, SSL_CERT_FILE, SSL_CERT_DIR)
  -k, --no-check-certificate  check no server certificate (a warning on
                  every run)
  --user U        site, pages: user name, sent to the start site&apos;s host only
                  (or in the address: http://U:P@host/); written nowhere
  --password P    site, pages: the password sent with --user
  --ask-password  site, pages: read the password from the terminal, without
                  echo (~/.netrc logins count too, for the hosts it lists)
  -v, --verbose   each request, its answer, redirects, retries and robots.txt
                  decisions on standard error
  --log FILE      the lines of -v into FILE
  --ignore-robots site: walk what the site&apos;s robots.txt disallows too
  --no-css        leave out the pictures named only in style sheets
                  (&lt;style&gt; and linked .css files)
  --json          rows as JSON Lines: number, address, name, path, bytes,
                  state (saved, skipped, failed, save-failed) and reason
  -q, --quiet     print only errors on standard error
  -h, --help      this text
  -V, --version   the version

Output: every finished picture row on standard output as one tab-separated
line: number, address, local name, size, state, full path (empty unless the
picture was saved). Inside a field &quot;\&quot; is written &quot;\\&quot;, a tab &quot;\t&quot;, a line
break &quot;\n&quot; and any other control byte &quot;\xNN&quot;. The states are 已下载, 跳过,
下载失败 and 保存失败 (OK and Failed in a search) in every language. Progress
goes to standard error, with a one-line summary at the end.

Language: Chinese under a zh_* locale and under C or POSIX, English under
any other (LC_ALL, else LC_MESSAGES, else LANG).

Exit codes:
  0    the task ran to its end; every picture was saved or skipped
  1    the task had to stop (the site&apos;s queue could not be written)
  2    usage error (also an address with a scheme other than http or https)
  3    the task ran to its end, but some pictures failed
  4    no page could be read at all (the start page of a walk, every page
       of a pages task, every result page of a search)
  130  interrupted by SIGINT (Ctrl-C), 143 by SIGTERM, 141 when standard
       output was closed by its reader: the task ended at its next pause
       point; a later &quot;site --resume&quot; continues the walk
</translation>
    </message>
</context>
<context>
    <name>EventTexts</name>
    <message>
        <source>图片无法保存,已停止: %1</source>
        <translation>Pictures cannot be saved, stopped: %1</translation>
    </message>
    <message>
        <source>待分析网页 %1 个</source>
        <translation>Pages to analyse: %1</translation>
    </message>
    <message>
        <source>正在搜索 %1 ...</source>
        <translation>Searching %1 ...</translation>
    </message>
    <message>
        <source>已分析网页 %1 个</source>
        <translation>Pages analysed: %1</translation>
    </message>
    <message>
        <source>正在分析链接 %1 ...</source>
        <translation>Analysing the links of %1 ...</translation>
    </message>
    <message>
        <source>下载 %1</source>
        <translation>Downloading %1</translation>
    </message>
    <message>
        <source>正在下载 %1</source>
        <translation>Downloading %1</translation>
    </message>
    <message>
        <source>已下载图片 %1 个</source>
        <translation>Pictures saved: %1</translation>
    </message>
    <message>
        <source>robots.txt 不允许下载 %1</source>
        <translation>robots.txt forbids %1</translation>
    </message>
    <message>
        <source>任务数据库无法写入,已停止</source>
        <translation>The task database cannot be written: stopped</translation>
    </message>
    <message>
        <source>全部搜索完成! </source>
        <translation>Search complete! </translation>
    </message>
    <message>
        <source>任务完成!</source>
        <translation>Task complete!</translation>
    </message>
    <message>
        <source>下载完成!</source>
        <translation>Download complete!</translation>
    </message>
    <message>
        <source>下载中..</source>
        <translation>Fetching..</translation>
    </message>
    <message>
        <source>已下载</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>正在下载</source>
        <translation>Fetching..</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>%1 这类网页无尽增长且没有新内容,不再跟随</source>
        <translation>Pages like %1 go on for ever with nothing new: no longer followed</translation>
    </message>
    <message>
        <source>因类型未选而略过 %1 个: %2</source>
        <translation>%1 left out by kind: %2</translation>
    </message>
    <message>
        <source>无尽增长的网页系列 %1 个未再跟随</source>
        <translation>endless page families no longer followed: %1</translation>
    </message>
    <message>
        <source>等待百度图片服务应答 (第 %1 页)...</source>
        <translation>Waiting for the Baidu image service (page %1)...</translation>
    </message>
    <message>
        <source>正在读取百度图片网页...</source>
        <translation>Loading Baidu HTML...</translation>
    </message>
    <message>
        <source>无法读取起始网页 %1: %2</source>
        <translation>Cannot read the start page %1: %2</translation>
    </message>
    <message>
        <source>全部搜索完成! %1 个网页无法读取 (%2: %3)</source>
        <translation>Search complete! %1 pages could not be read (%2: %3)</translation>
    </message>
    <message>
        <source>任务完成! %1 个网页无法读取 (%2: %3)</source>
        <translation>Task complete! %1 pages could not be read (%2: %3)</translation>
    </message>
    <message>
        <source>百度图片服务没有应答: %1</source>
        <translation>The Baidu image service did not answer: %1</translation>
    </message>
    <message>
        <source>已达网页上限,%1 个网页留待续传</source>
        <translation>page limit reached, %1 pages left for a resume</translation>
    </message>
</context>
<context>
    <name>Forms</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>同时下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source> 张</source>
        <translation> at once</translation>
    </message>
    <message>
        <source>同时下载的图片数 (1 为逐张下载)</source>
        <translation>Pictures downloaded at the same time (1: one after the other)</translation>
    </message>
    <message>
        <source>图片大小限定</source>
        <translation>Size limit</translation>
    </message>
    <message>
        <source>只保存图片</source>
        <translation>size</translation>
    </message>
    <message>
        <source>(只保存符合的图片)</source>
        <translation>(others skipped)</translation>
    </message>
</context>
<context>
    <name>PictureViewer</name>
    <message>
        <source>查看图片</source>
        <translation>Picture Viewer</translation>
    </message>
    <message>
        <source>查看图片 - %1 (%2 × %3, %4%)</source>
        <translation>Picture Viewer - %1 (%2 × %3, %4%)</translation>
    </message>
    <message>
        <source>无法显示这张图片:
%1
%2</source>
        <translation>This picture cannot be shown:
%1
%2</translation>
    </message>
</context>
<context>
    <name>Pictures</name>
    <message>
        <source>上一页</source>
        <translation>Prev</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>打开一个有分页链接的网页(任意分页样式均可)</source>
        <translation>Open a page with pagination links (any style)</translation>
    </message>
    <message>
        <source>用鼠标框选所有分页链接，然后在右键菜单中选择“复制”</source>
        <translation>Select all the pagination links, then choose “Copy”</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>打印...</source>
        <translation>Print...</translation>
    </message>
    <message>
        <source>最后点击下面的“我已经复制好了 &gt;&gt;”按钮</source>
        <translation>Then click “I Have Copied Them &gt;&gt;” below</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>%1 - 能将美女图片站一键下载的超强软件</source>
        <translation>%1 - saves whole picture sites in one click</translation>
    </message>
    <message>
        <source>用法: pictorva [Qt 选项]

在窗口中保存网站上的图片: 逐页遍历的整个网站、单个网页，或图片搜索的结果。
同样的任务也可以不开窗口，由 pictorva-cli 运行 (见 pictorva-cli --help)。

选项:
  -h, --help      显示本说明
  -V, --version   显示版本
其余参数都交给 Qt，例如 -platform NAME 或 -display DISPLAY。
</source>
        <translation>Usage: pictorva [Qt options]

Saves the pictures of web sites, in a window: a whole site walked page by
page, single pages, or the results of an image search. The same tasks run
without a window in pictorva-cli (see pictorva-cli --help).

Options:
  -h, --help      this text
  -V, --version   the version
Any other argument goes to Qt, e.g. -platform NAME or -display DISPLAY.
</translation>
    </message>
</context>
<context>
    <name>ResultsModel</name>
    <message>
        <source>编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>图片远程地址</source>
        <translation>Picture address</translation>
    </message>
    <message>
        <source>图片本地名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>图片大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>下载进度</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>本地全路径</source>
        <translation>Full path</translation>
    </message>
</context>
<context>
    <name>TaskRun</name>
    <message>
        <source>%1: 无法读取 cookie 文件</source>
        <translation>%1: cannot read the cookie file</translation>
    </message>
    <message>
        <source>警告: 不检查服务器证书，任何服务器都可以冒充所访问的网站</source>
        <translation>warning: server certificates are not checked; any server can pose as the sites visited</translation>
    </message>
    <message>
        <source>证书已过期</source>
        <translation>certificate expired</translation>
    </message>
    <message>
        <source>证书尚未生效</source>
        <translation>certificate not yet valid</translation>
    </message>
    <message>
        <source>证书的签发者不受信任</source>
        <translation>certificate of an unknown issuer</translation>
    </message>
    <message>
        <source>证书不是为这个主机名签发的</source>
        <translation>certificate for another name</translation>
    </message>
    <message>
        <source>证书已被吊销</source>
        <translation>certificate revoked</translation>
    </message>
    <message>
        <source>证书不受信任</source>
        <translation>certificate not trusted</translation>
    </message>
    <message>
        <source>无法读取 CA 证书</source>
        <translation>CA certificates unreadable</translation>
    </message>
    <message>
        <source>%1: 无法读取 CA 证书文件</source>
        <translation>%1: cannot read the CA certificate file</translation>
    </message>
</context>
<context>
    <name>TaskStart</name>
    <message>
        <source>请设置网址</source>
        <translation>Please enter an address</translation>
    </message>
    <message>
        <source>只能下载 http 或 https 网址</source>
        <translation>Only http and https addresses can be downloaded</translation>
    </message>
    <message>
        <source>请至少勾选一种要下载的图片类型</source>
        <translation>Please tick at least one kind of picture</translation>
    </message>
    <message>
        <source>请设置保存目录</source>
        <translation>Please choose a save folder</translation>
    </message>
    <message>
        <source>已有任务正在运行,请等它结束后再新建任务</source>
        <translation>A task is already running. Please wait for it to end before starting a new one.</translation>
    </message>
</context>
<context>
    <name>WholeSite</name>
    <message>
        <source>%1 - %2 (续传)</source>
        <translation>%1 - %2 (resumed)</translation>
    </message>
    <message>
        <source>此站点正由进程 %1 下载</source>
        <translation>this site is being downloaded by process %1</translation>
    </message>
    <message>
        <source>正则表达式无效: %1</source>
        <translation>not a regular expression: %1</translation>
    </message>
</context>
<context>
    <name>pictorva::MainWindow</name>
    <message>
        <source>基本[&amp;A]</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>新建整站下载任务</source>
        <translation>New Whole-Site Task...</translation>
    </message>
    <message>
        <source>新建单页下载任务</source>
        <translation>New Single-Page Task...</translation>
    </message>
    <message>
        <source>停止下载</source>
        <translation>Stop Download</translation>
    </message>
    <message>
        <source>打开保存目录</source>
        <translation>Open Save Folder</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>访问主页</source>
        <translation>Visit Home Page</translation>
    </message>
    <message>
        <source>关于 Pictorva</source>
        <translation>About Pictorva</translation>
    </message>
    <message>
        <source>暂停下载</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续下载</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>用户已暂停下载!</source>
        <translation>Download paused by the user!</translation>
    </message>
    <message>
        <source>用户已停止下载!</source>
        <translation>Download stopped by the user!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>没有可以打开文件夹的程序,请自行打开保存目录:
%1</source>
        <translation>No program can open folders. Please open the save folder yourself:
%1</translation>
    </message>
    <message>
        <source>未设置图片保存目录,请在新建任务时设置</source>
        <translation>No save folder is set yet. Choose one when you create a task.</translation>
    </message>
    <message>
        <source>没有可以打开网页的程序,请在浏览器中访问:
%1</source>
        <translation>No program can open web pages. Please visit this address in your browser:
%1</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Pictorva %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;保存网站上的图片: 整站、单页或图片搜索的结果。&lt;/p&gt;&lt;p&gt;许可证: MIT&lt;/p&gt;&lt;p&gt;主页: &lt;a href=&quot;%2&quot;&gt;%2&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Pictorva %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Saves the pictures of web sites: whole sites, single pages or the results of an image search.&lt;/p&gt;&lt;p&gt;Licence: MIT&lt;/p&gt;&lt;p&gt;Home page: &lt;a href=&quot;%2&quot;&gt;%2&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>没有可以打开图片的程序:
%1</source>
        <translation>No program can open this picture:
%1</translation>
    </message>
    <message>
        <source>没有可以打开文件夹的程序,请自行打开:
%1</source>
        <translation>No program can open folders. Please open this one yourself:
%1</translation>
    </message>
    <message>
        <source>打开图片</source>
        <translation>Open Picture</translation>
    </message>
    <message>
        <source>打开所在目录</source>
        <translation>Open Containing Folder</translation>
    </message>
    <message>
        <source>复制图片地址</source>
        <translation>Copy Picture Address</translation>
    </message>
    <message>
        <source>重新下载失败的图片</source>
        <translation>Download Failed Pictures Again</translation>
    </message>
    <message>
        <source>新建整站下载任务</source>
        <comment>toolbar</comment>
        <translation>Whole Site</translation>
    </message>
    <message>
        <source>新建单页下载任务</source>
        <comment>toolbar</comment>
        <translation>Single Pages</translation>
    </message>
    <message>
        <source>百度图片下载任务</source>
        <comment>toolbar</comment>
        <translation>Baidu Images</translation>
    </message>
    <message>
        <source>打开保存目录</source>
        <comment>toolbar</comment>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>只显示下载失败的图片</source>
        <translation>Show only the pictures that failed</translation>
    </message>
    <message>
        <source>失败 %1 个</source>
        <translation>%1 failed</translation>
    </message>
    <message>
        <source>百度图片下载任务</source>
        <translation>New Baidu Image Task...</translation>
    </message>
    <message>
        <source>询问</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>任务正在运行,确定要退出吗?</source>
        <translation>A task is running. Quit anyway?</translation>
    </message>
    <message>
        <source>正在暂停: 等待 %1 个传输结束...</source>
        <translation>Pausing: waiting for %1 transfers to end...</translation>
    </message>
    <message>
        <source>%1 - 已下载图片 %2 个</source>
        <translation>%1 - %2 pictures saved</translation>
    </message>
</context>
<context>
    <name>pictorva::imagesearch::ImageSearchDialog</name>
    <message>
        <source>百度图片搜索任务</source>
        <translation>Baidu Image Search</translation>
    </message>
    <message>
        <source>关键词</source>
        <translation>Keyword</translation>
    </message>
    <message>
        <source>访问深度</source>
        <translation>Depth</translation>
    </message>
    <message>
        <source>页</source>
        <translation>pages</translation>
    </message>
    <message>
        <source>下载到的图片取决于您输入的关键词，所有图片来源于百度</source>
        <translation>Pictures found by your keyword, all from Baidu</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Start</translation>
    </message>
</context>
<context>
    <name>pictorva::singlepage::BatchUrlDialog</name>
    <message>
        <source>批量生成网址</source>
        <translation>Generate Addresses</translation>
    </message>
    <message>
        <source>主体网址</source>
        <translation>Pattern</translation>
    </message>
    <message>
        <source>通配符(*)范围设置</source>
        <translation>Range of (*)</translation>
    </message>
    <message>
        <source>生成(&amp;C)</source>
        <translation>&amp;Generate</translation>
    </message>
    <message>
        <source>取消(&amp;E)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>一次最多生成 %1 个网址,请缩小范围</source>
        <translation>At most %1 addresses can be generated at once. Please narrow the range.</translation>
    </message>
    <message>
        <source>询问</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>将生成 %1 个网址,是否继续?</source>
        <translation>This makes %1 addresses. Continue?</translation>
    </message>
    <message>
        <source>请输入数字: %1</source>
        <translation>Please enter a number: %1</translation>
    </message>
</context>
<context>
    <name>pictorva::singlepage::PaginationImportDialog</name>
    <message>
        <source>导入分页 (本功能只做处理分页用，如无分页则不需用)</source>
        <translation>Import Pagination (only needed for pages split into several)</translation>
    </message>
    <message>
        <source>提示：实际操作中，可以复制任意格式的链接，比如网页上的文本链接</source>
        <translation>Tip: any kind of link can be copied, text links too</translation>
    </message>
    <message>
        <source>我已经复制好了 &gt;&gt;</source>
        <translation>I Have Copied Them &gt;&gt;</translation>
    </message>
    <message>
        <source>取消(&amp;E)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>未复制到任何分页数据</source>
        <translation>No pagination links were copied.</translation>
    </message>
</context>
<context>
    <name>pictorva::singlepage::SinglePageTaskDialog</name>
    <message>
        <source>新建单页图片下载任务</source>
        <translation>New Single-Page Picture Download</translation>
    </message>
    <message>
        <source>网址设置</source>
        <translation>Addresses</translation>
    </message>
    <message>
        <source>请输入要下载的单页网址</source>
        <translation>Pages to download</translation>
    </message>
    <message>
        <source>(可输入1个或多个网址)</source>
        <translation>(one per line)</translation>
    </message>
    <message>
        <source>批量生成</source>
        <translation>Generate...</translation>
    </message>
    <message>
        <source>导入分页</source>
        <translation>Import...</translation>
    </message>
    <message>
        <source>图片下载设置</source>
        <translation>Picture kinds</translation>
    </message>
    <message>
        <source>图片保存设置</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>图片的保存目录</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <source>开始下载(&amp;S)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>取消(&amp;E)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>%1 - %2 等 %3 个网页</source>
        <translation>%1 - %2 and more (%3 pages)</translation>
    </message>
</context>
<context>
    <name>pictorva::wholesite::WholeSiteTaskDialog</name>
    <message>
        <source>新建整站图片下载任务</source>
        <translation>New Whole-Site Picture Download</translation>
    </message>
    <message>
        <source>网址设置</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>请输入要下载的网址</source>
        <translation>Start address</translation>
    </message>
    <message>
        <source>输入顶级域名或子页面都可以,软件会自动从输入的网址开始遍历搜索</source>
        <translation>A domain or any page of the site; the walk starts there</translation>
    </message>
    <message>
        <source>图片下载设置</source>
        <translation>Picture kinds</translation>
    </message>
    <message>
        <source>图片保存设置</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>图片的保存目录</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <source>开始下载(&amp;S)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>取消(&amp;E)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>询问</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>%1 已全部分析</source>
        <translation>The walk of %1 is complete</translation>
    </message>
    <message>
        <source>此站点的遍历保存在 %1,续传到该目录?</source>
        <translation>The walk of this site saves into %1. Resume into that folder?</translation>
    </message>
    <message>
        <source>此站点之前的网页已被下载过，续传(是) 或 重新下载(否)？</source>
        <translation>This site&apos;s pages were downloaded before. Resume (Yes) or download them all again (No)?</translation>
    </message>
</context>
</TS>
