#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's samples are what the programs print.

Usage: readme-samples-test.py README SOURCE_DIR BUILD_DIR

Two kinds of indented code block in README are run and compared:

- a transcript: lines starting with "$ " are commands, the lines after
  each, up to the next command or the end of the block, its standard
  output;
- a block right after a line "<!-- output of: COMMAND -->": the block's
  lines that are not "$ " prompts are COMMAND's standard output;
- a fenced block right after a line "<!-- lines of: PATH -->": its lines
  stand, in a row, in the file PATH of the sources.

The commands run with bash in a fresh directory in which build/ is the
built tree and virtual/ the sources' virtual/ folder, as a reader runs them
from a checkout after scripts/test. Lines are compared with trailing blanks
left out, since a Markdown file keeps none (a report's row holds all its
cells, blanks included).
"""
import os
import re
import subprocess
import sys
import tempfile

MARKER = re.compile(r'^<!-- output of: (.*) -->$')
LINES_OF = re.compile(r'^<!-- lines of: (.*) -->$')


def quoted(lines):
    """Yields (line number, path, block lines) of each fenced block that a
    "lines of" marker names."""
    path = None
    i = 0
    while i < len(lines):
        m = LINES_OF.match(lines[i])
        if m:
            path = m.group(1)
        elif path and lines[i].startswith('```'):
            start = i + 1
            i += 1
            while i < len(lines) and not lines[i].startswith('```'):
                i += 1
            yield start + 1, path, lines[start:i]
            path = None
        elif lines[i].strip():
            path = None
        i += 1


def standsIn(block, text):
    """Whether the lines of `block` stand in a row among the lines of `text`."""
    have = text.split('\n')
    return any(have[k:k + len(block)] == block for k in range(len(have) - len(block) + 1))


def blocks(lines):
    """Yields (line number, marker command or None, block lines)."""
    marker = None
    i = 0
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line)
        if m:
            marker = m.group(1)
            i += 1
            continue
        if line.startswith('    ') and (i == 0 or lines[i - 1].strip() == '' or MARKER.match(lines[i - 1])):
            start = i
            block = []
            while i < len(lines) and (lines[i].startswith('    ') or lines[i].strip() == ''):
                block.append(lines[i][4:])
                i += 1
            while block and block[-1].strip() == '':
                block.pop()
            yield start + 1, marker, block
            marker = None
            continue
        if line.strip():
            marker = None
        i += 1


def steps(number, marker, block):
    """Yields (line number, command, expected output lines) of a block."""
    if marker is not None:
        yield number, marker, [l for l in block if not l.startswith('$ ')]
        return
    command = None
    for offset, line in enumerate(block):
        if line.startswith('$ '):
            if command is not None:
                yield command_line, command, expected
            command, command_line, expected = line[2:], number + offset, []
        elif command is not None:
            expected.append(line)
    if command is not None:
        yield command_line, command, expected


def main():
    readme, source, build = sys.argv[1:4]
    with open(readme, encoding='utf-8') as f:
        lines = f.read().split('\n')
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        os.symlink(os.path.abspath(build), os.path.join(work, 'build'))
        os.symlink(os.path.join(os.path.abspath(source), 'virtual'), os.path.join(work, 'virtual'))
        for number, marker, block in blocks(lines):
            for line, command, expected in steps(number, marker, block):
                checked += 1
                run = subprocess.run(['bash', '-c', command], cwd=work, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=600)
                got = [l.rstrip() for l in run.stdout.decode('utf-8', 'replace').split('\n')]
                while got and got[-1] == '':
                    got.pop()
                want = [l.rstrip() for l in expected]
                if got != want:
                    failures += 1
                    print(f'FAIL: {readme}:{line}: {command}')
                    print('  the README shows:')
                    print(''.join(f'    {l}\n' for l in want), end='')
                    print(f'  the program printed (exit status {run.returncode}):')
                    print(''.join(f'    {l}\n' for l in got), end='')
                    if run.stderr:
                        print('  and on standard error:')
                        print(''.join(f'    {l}\n' for l in run.stderr.decode('utf-8', 'replace').splitlines()), end='')
    for line, path, block in quoted(lines):
        checked += 1
        with open(os.path.join(source, path), encoding='utf-8') as f:
            if not standsIn(block, f.read()):
                failures += 1
                print(f'FAIL: {readme}:{line}: the code shown is not that of {path}')
    if checked == 0:
        print(f'FAIL: {readme} holds no sample to check')
        return 1
    print(f'{checked} samples of {readme} checked, {failures} differ')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
