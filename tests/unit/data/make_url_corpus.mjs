// Writes url_corpus.txt: the inputs of the URL differential test (url_differential.mjs).
// Two kinds of input are left out because Node 20's URL (ada 2.9) departs from the URL Standard
// there; url_test.cpp checks them against the Standard instead: hosts that break the Bidi rule of
// UTS #46 ("a\u05d0.com", "\u0661\u0662\u0663.com"), and a non-special path that is only ".."
// ("foo:/..", "foo://h/..").
// Run `node tests/unit/data/make_url_corpus.mjs > tests/unit/data/url_corpus.txt` after editing
// the lists below. Only inputs are written; the expected results come from Node's URL at test time.

// Host texts, each tried under several schemes (special, non-special, file, with userinfo/port).
const hosts = [
  'example.com', 'EXAMPLE.COM', 'ExAmPlE.cOm.', 'a..b', '.example', 'example..com', 'a.b.c.d.e',
  'localhost', 'LOCALHOST', 'localhost.', 'foo.localhost', 'a-.com', '-a.com', 'ab--c.com',
  'a_b.com', "a*b.com", "a'b.com", 'a"b.com', 'a$b', 'a{b}', 'a~b', 'a!b', 'a=b', 'a;b', 'a,b',
  'a&b', 'a(b)', 'a+b', 'a%b', 'a%25b', 'a%20b', 'a%00b', 'a%2Fb', 'a%3Ab', 'a%41b', 'ex%2eample.com',
  '%65xample.com', 'exa%ZZmple', 'a^b', 'a|b', 'a<b', 'a>b', 'a`b', 'a\u007fb', 'a\u0001b',
  'x'.repeat(64) + '.com', 'a.' + 'b'.repeat(250) + '.com',
  // IDN
  'BÜCHER.example', 'bücher.example', 'xn--bcher-kva.example', 'XN--BCHER-KVA.example', 'faß.de',
  'FASS.de', 'βόλος.com', 'ς.com', 'Σ.com', 'a\u200db.com', 'a\u200cb.com', '\u0915\u094d\u200d.com',
  '👍.example', '☕.us', 'xn--ls8h.la', 'ＥＸＡＭＰＬＥ．ｃｏｍ', 'example\u3002com', 'ex\u00adample.com',
  '\u0130stanbul.tr', 'İ.com', '\u05d0\u05d1.com',
  'xn--', 'xn--a', 'xn--a.com', 'xn--zca.com', 'xn--ls8h', 'xn--1234', 'xn--bcher-kva',
  'münchen.de', 'MÜNCHEN.DE', 'пример.рф', '例子.测试', '\ufffd.com', 'a\ufeffb.com', '%F0%9F%91%8D.example',
  '%C3%BC.com', '%FF.com', '\u2665.com', 'a\u3000b', 'ａ．ｂ', '①.com', '\u2163.com',
  // IPv4 forms
  '127.0.0.1', '127.1', '0x7f.1', '0x7F.0.0.1', '2130706433', '0300.0250.1.1', '4294967295',
  '4294967296', '0xffffffff', '0x100000000', '1.2.3.4.5', '1.2.3.256', '256.1.1.1', '1.256',
  '1.65536', '1.16777216', '1.2.65536', '01.02.03.04', '09.1.1.1', '0x', '0x.0x.0', '1.2.3.4.',
  '1.2.3.4..', 'foo.09', 'foo.0x4', 'foo.1a', 'foo.0xg', '0.0.0.0', '0', '00', '0x0', '08',
  '999999999999999999999', '1.2.3.08', '1.2.3.0x1', '.1.2.3.4', '192.168.1.10', '10.0.0.1',
  '172.16.5.4', '172.17.0.1', '10.foo.com', '１２７.０.０.１', '127.0.0.1%2e', '0x7f.%31',
  // IPv6 forms
  '[::1]', '[::]', '[1:2:3:4:5:6:7:8]', '[1:2:3:4:5:6:7:8:9]', '[1::2::3]', '[::ffff:127.0.0.1]',
  '[::127.0.0.1]', '[1:0:0:2:0:0:0:3]', '[1:0:0:0:2:0:0:3]', '[0:0:1:0:0:0:0:0]', '[FFFF::]',
  '[::1%25eth0]', '[fe80::1%eth0]', '[::1.2.3]', '[::1.2.3.4.5]', '[::01.2.3.4]', '[::1.2.3.256]',
  '[1:2:3:4:5:6:1.2.3.4]', '[1:2:3:4:5:6:7:1.2.3.4]', '[:1]', '[1:]', '[::1', '::1', '[12345::]',
  '[0000:0000::1]', '[a:b:c:d:e:f:1.2.3.4]', '[::ffff:1.2.3.4x]', '[1:2:3:4:5:6:7::]',
  '[::1:2:3:4:5:6:7]', '[0:0:0:0:0:0:0:0]', '[1:0:1:0:1:0:1:0]', '[ABCD:EF01::1]', '[]', '[x]',
  '[::1]x', 'x[::1]', '[::%31]', '[::1.2.3.]', '[1:2:3:4:5:6:7]', '[::1:]',
];

const hostTemplates = ['http://H/', 'https://u:p@H:8080/x?y#z', 'foo://H/p', 'file://H/x'];

// Whole URLs: scheme and authority shapes, userinfo, ports, paths, percent-encoding, opaque
// paths, file URLs and texts that are not absolute URLs.
const urls = [
  '  http://example.com/  ', '\u0000http://a/\u001f', '\u0001 \u0002http://a/ \u0003',
  'ht\ttp://a/', 'http://a\n.com/', 'http://exa\r\nmple.com/p\ta th', 'http://a/\n?\tq\r#\nf',
  'http://example.com', 'HTTP://EXAMPLE.COM/PATH', 'HtTpS://ExAmPlE.CoM:443/', 'https:example.com',
  'https:/example.com', 'https:\\\\example.com', 'http:\\\\a\\b\\c', 'http:/\\/\\a/b',
  'https:///x.com', 'https:////x.com', 'http://', 'http:', 'http:/', 'https://?x', 'https://#x',
  'http://@a/', 'http://a@/', 'http://:@a/', 'http://u@a/', 'http://u:@a/', 'http://:p@a/',
  'http://u:p:q@a/', 'http://a@b@c/', 'http://a@b:c@d/', 'http://a:b@c:d@e/', 'http://u%40v@a/',
  'http://ü:ß@a/', 'http://u s@a/', 'http://[::1]@a/', 'http://a/@b', 'http://a\\@b/',
  'https://x.blob.example.net\\@evil.example/', 'foo://x.blob\\@evil.example/',
  'http://u;=|^`{}<>\'"@a/', 'http://u:p/q@a/', 'http://u:p?q@a/', 'http://u:p#q@a/', 'http://%@a/',
  'http://a:0/', 'http://a:00080/', 'http://a:80/', 'https://a:443/', 'https://a:80/', 'ws://a:80/',
  'wss://a:443/', 'ws://a:443/', 'ftp://a:21/', 'ftp://a:22/', 'http://a:65535/', 'http://a:65536/',
  'http://a:99999999999999999999/', 'http://a:-1/', 'http://a:8a/', 'http://a: 80/', 'http://a:/',
  'http://a:?x', 'http://a:#x', 'http://a:80:80/', 'http://[::1]:8080/', 'http://[::1]:/',
  'foo://a:80/', 'foo://a:/', 'foo://a:65536/', 'file://a:80/', 'http://a:0x50/', 'http://:80/',
  'http://a/b/c/../d', 'http://a/b/c/./d', 'http://a/../../x', 'http://a/b/..', 'http://a/b/.',
  'http://a/b/%2e%2E/c', 'http://a/b/.%2e/c', 'http://a/b/%2e./c', 'http://a/b/%2e/c',
  'http://a/b/..%2f/c', 'http://a/b/...', 'http://a/.../', 'http://a/b/c/..?q', 'http://a/b/c/.#f',
  'http://a\\b\\..\\c', 'http://a/b/%2E%2e', 'http://a/./', 'http://a/.', 'http://a/..',
  'http://a//b//../c', 'foo://a/b/../c', 'foo:/b/../c', 'foo:/.//x', 'foo:/..//x', 'foo:/a/..//x',
  'foo://a/..//x', 'web+demo:/.//not-a-host/', 'foo:/a\\..\\b', 'foo://a\\b', 'foo:/.',
  'http://a/ "<>`{}|^\'?" <>`{}|^\'# "<>`{}|^\'', 'http://a/é?é#é', 'foo://a/ "<>`{}|^\'?" \'#x',
  'http://a/%zz%2', 'http://a/%', 'http://a/?a=b&c=d e', 'http://a/\u0000', 'http://a/\u007f',
  'http://a/#\u0000', 'http://a/?\u0001', 'http://a/😀?😀#😀', 'http://a/%E2%82%AC', 'http://a/€',
  'http://a/[]@:;=$&+,!*()', 'http://a/?[]@:;=$&+,!*()/?', 'http://a/#[]@:;=$&+,!*()/?#',
  'http://a/\u00a0\u2028', 'ws://a/?\'', 'foo://a/?\'', 'file:///?\'', 'http://a/?%zz',
  'mailto:someone@example.com?subject=hi there', 'MAILTO:A@B', 'javascript:alert(1)',
  "javascript:alert('x y')", 'data:text/html,<p>hi</p>', 'data:,x', 'data:,%zz é',
  'about:blank', 'about:BLANK', 'blob:https://a/uuid', 'urn:isbn:123', 'tel:+1-555',
  'sc: x', 'sc:x ?y', 'sc:x #y', 'sc:x    ', 'sc:a b c', 'sc:\\\\x', 'sc:/x', 'sc://x', 'sc://x/',
  'sc://', 'sc:///', 'sc:////', 'sc://x:1', 'sc://[::1]', 'sc://[::1', 'sc://ExAmPlE/Pa%41th',
  'sc://a b/', 'sc://a%20b/', 'sc://ü/', 'sc://a<b', 'sc://a^b', 'sc://a%b/', 'sc://a\u0000b',
  'sc://\u001f', 'SC://X', 'sc://:1/', 'sc://u@/', 'sc:\u0001\u007f', 'sc:é', 'sc:?', 'sc:#',
  'a+b-c.d://x', '1abc://x', '+a://x', 'a_b://x', '://x', 'no scheme', '', ' ', 'not a url',
  '/relative', '//host/x', '?q', '#f', 'localhost:3000', 'example.com', 'a:', 'a:b',
  'C:\\Windows\\x', 'c:/x', 'http//a', 'http:a', 'http:/a', 'http:\\a', 'ws:a', 'ftp:/a',
  'http://a/?q#f#g', 'http://a/#f?g', 'http://a?b#c', 'http://a#', 'http://a?', 'http://a/?#',
  'file:///C:/x', 'file:///C|/x', 'file:C|/x', 'file:/C|/x', 'file://C|/x', 'file://C:',
  'file:///C:/../..', 'file:///C:/x/../../y', 'file://localhost/x', 'file://LOCALHOST/x',
  'file://localhost', 'file://host/share/x', 'file://host.com:80/', 'file://[::1]/x',
  'file://127.1/x', 'file://xn--bcher-kva.ch/', 'file://bücher/', 'file:///x/../y', 'file://',
  'file:', 'file:/', 'file:x', 'file:..', 'file:///', 'file:\\\\host\\x', 'file:\\\\\\C:\\x',
  'file:///./C:/x', 'file:///C:a', 'file:///CC:/x', 'file:///C/x', 'file://host/C:/x/../..',
  'file:?q', 'file:#f', 'file://a%20b/', 'file://a b/', 'FILE:///X', 'file://u@h/',
  'file:///%2e%2e/x', 'file:///C%3A/x', 'file://localhost/C:/..', 'file:/..', 'file:c:\\x\\..\\..',
  'file:///c:/%2e%2e', 'file://C%7C/x', 'file://localhost./x', 'file://localhost:80/x',
  'file:/C:/x/%2e./..', 'file:///a/b/C:/../../..', 'file:///\u00e9', 'file://%41/',
  'http://a:000000000000000000080/', 'http://a:0000000000000000000065536/',
  'http://0x00000000000000000007f.1/', 'http://00000000000000000000000000177.1/',
  'http://1.2.3.99999999999999999999/', 'http://[0:0:0:0:0:0:0:0:0]/', 'http://[::0:0:0:0:0:0:0]/',
  'http://[::ffff:0.0.0.0]/', 'http://[::ffff:255.255.255.255]/', 'http://[0::0]:65535/',
];

const inputs = [];
for (const h of hosts) for (const t of hostTemplates) inputs.push(t.replace('H', h));
inputs.push(...urls);

console.log('# Inputs of the URL differential test: one JSON string literal per line, so that');
console.log('# tabs, newlines, NUL and other controls can be written escaped. Blank lines and');
console.log('# lines starting with "#" are skipped. Generated by make_url_corpus.mjs.');
for (const input of inputs) console.log(JSON.stringify(input));
