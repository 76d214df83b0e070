#!/usr/bin/env python3
"""Every relative link in README.md and docs/*.md points at a file that exists,
and every #anchor at a heading of that file, by GitHub's anchor rules (lower
case, punctuation dropped, spaces to '-', a repeated heading gets -1, -2, ...).

    check_links.py SOURCE_DIR     check the project's pages
    check_links.py --self-test    check the checker on pages made to fail
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r'!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)')
REFERENCE = re.compile(r'^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$')
HEADING = re.compile(r'^ {0,3}(#{1,6})\s+(.*?)(?:\s+#+)?\s*$')
FENCE = re.compile(r'^ {0,3}(`{3,}|~{3,})')
CODE_SPAN = re.compile(r'(`+)(.+?)\1')
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:')


def prose_lines(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        m = FENCE.match(line)
        if fence:
            if m and m.group(1)[0] == fence[0] and len(m.group(1)) >= len(fence):
                fence = None
            continue
        if m:
            fence = m.group(1)
            continue
        yield number, line


def slug(heading):
    """The anchor GitHub gives a heading's text."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)  # a link: its text
    text = re.sub(r'<[^>]+>', '', text)                         # inline HTML
    text = text.strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        with open(path, encoding='utf-8') as f:
            lines = list(prose_lines(f.read()))
        found, seen = set(), {}
        headings = [m.group(2) for _, line in lines if (m := HEADING.match(line))]
        # Setext headings: a line of text underlined with === or ---.
        for (n1, text), (n2, rule) in zip(lines, lines[1:]):
            if n2 == n1 + 1 and text.strip() and not text.lstrip().startswith(('|', '-', '*', '>', '#')) \
                    and re.fullmatch(r' {0,3}(=+|-+)\s*', rule):
                headings.append(text.strip())
        for heading in headings:
            base = slug(heading)
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f'{base}-{count}')
        cache[path] = found
    return cache[path]


def broken_links(page):
    """'page:line: target (why)' for each link of page that points nowhere."""
    with open(page, encoding='utf-8') as f:
        text = f.read()
    folder = os.path.dirname(page)
    problems, links = [], 0
    for number, line in prose_lines(text):
        line = CODE_SPAN.sub('', line)
        targets = [m.group(1) for m in LINK.finditer(line)]
        if (m := REFERENCE.match(line)):
            targets.append(m.group(1))
        for target in targets:
            links += 1
            if not target or SCHEME.match(target) or target.startswith('//'):
                continue  # another site's page: not this test's to fetch
            name, _, anchor = target.partition('#')
            path = os.path.normpath(os.path.join(folder, name)) if name else page
            where = f'{page}:{number}: {target}'
            if not os.path.exists(path):
                problems.append(f'{where} (no file {path})')
            elif anchor and path.endswith('.md') and anchor not in anchors(path):
                problems.append(f'{where} (no heading #{anchor} in {path})')
            elif anchor and not path.endswith('.md'):
                problems.append(f'{where} (an anchor into a file that is no page)')
    return problems, links


def pages_of(source_dir):
    docs = os.path.join(source_dir, 'docs')
    pages = [os.path.join(source_dir, 'README.md')]
    pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith('.md'))
    return pages


def check(source_dir):
    problems, links = [], 0
    pages = pages_of(source_dir)
    for page in pages:
        p, n = broken_links(page)
        problems += p
        links += n
    for p in problems:
        print('FAIL:', p)
    if not problems and links == 0:
        print('FAIL: no links found at all')
        return 1
    if not problems:
        print(f'ok: {links} links in {len(pages)} pages')
    return 1 if problems else 0


def self_test():
    """The checker on a made-up project: the good links pass, each bad one is named."""
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, 'docs'))
        pages = {
            'README.md': '# Top\n\n![a picture](docs/pic.png)\n[ok](docs/a.md#exit-status)\n'
                         '[ok](docs/a.md#the-xlsexport-tool-its-options)\n[ok](#top)\n'
                         '[ok](docs/a.md#same-1)\n[web](https://example.com/#x)\n'
                         '`[in code](nowhere.md)`\n```\n[in a block](nowhere.md)\n# not a heading\n```\n'
                         '[bad file](docs/missing.md)\n[bad anchor](docs/a.md#exit-statuses)\n'
                         '[bad self](#not-a-heading)\n[bad repeat](docs/a.md#same-2)\n'
                         '[ref]: docs/gone.md\n',
            'docs/a.md': '# The `xlsexport` tool: its options\n\n## Exit status\n\n## Same\n\n## Same\n'
                         '\n[ok](../README.md#top)\n[bad up](../docs/b.md)\n',
            'docs/pic.png': '',
        }
        for name, text in pages.items():
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        problems = []
        for page in pages_of(root):
            problems += broken_links(page)[0]
        found = sorted(re.search(r':\d+: (\S+)', p).group(1) for p in problems)
        expected = sorted(['docs/missing.md', 'docs/a.md#exit-statuses', '#not-a-heading',
                           'docs/a.md#same-2', 'docs/gone.md', '../docs/b.md'])
        if found != expected:
            print('FAIL: the checker found', found, 'instead of', expected)
            return 1
        print(f'ok: the checker names each of the {len(expected)} broken links and no other')
        return 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(self_test() if sys.argv[1] == '--self-test' else check(sys.argv[1]))
