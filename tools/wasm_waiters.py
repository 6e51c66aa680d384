#!/usr/bin/env python3
"""The functions of the page's program that can reach a wait: the only ones the waiting
transform (ASYNCIFY) instruments.

Left to itself the transform assumes that every call through a pointer may wait, and so
instruments nearly the whole program, each function it touches growing by a third. Here the
module is read as the transform will see it (wasm-dis of the same link without the transform,
with names): a function is listed when it calls one of the waiting imports, or one of the
functions named as waiting through a pointer (the poll that asks the display and the script,
the file replacement that calls its writer), or a listed function. A name given as waiting
through a pointer that the module no longer holds stops the build: the list must be looked at
again.

wasm_waiters.py MODULE.wat --imports A,B,... [--through-pointer NAME]... --output LIST
LIST holds one name a line, as the transform's list takes it.
"""
import argparse
import re
import sys


def unescape(name):
    """The module text writes a name's special bytes as \\XX."""
    return re.sub(r'\\([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), name)


def list_form(name):
    """The list reads "." as a space: a clone's name (a suffix ".1") ends in a wildcard there
    instead, and may then name a few functions more, never fewer."""
    dot = name.find('.')
    return name if dot < 0 else name[:dot] + '*'


def direct_calls(lines):
    """Each function and import of the module, with the functions it calls by name."""
    calls = {}
    current = None
    for line in lines:
        head = re.match(r'^ \(func \$([^\s)]+)', line)
        if head:
            current = unescape(head.group(1))
            calls[current] = set()
            continue
        imported = re.match(r'^ \(import "[^"]*" "[^"]*" \(func \$([^\s)]+)', line)
        if imported:
            calls.setdefault(unescape(imported.group(1)), set())
            continue
        if current is not None:
            calls[current].update(unescape(c) for c in re.findall(r'\(call \$([^\s)]+)', line))
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('module')
    parser.add_argument('--imports', required=True)
    parser.add_argument('--through-pointer', action='append', default=[])
    parser.add_argument('--output', required=True)
    args = parser.parse_args()
    with open(args.module, encoding='utf-8') as text:
        calls = direct_calls(text.read().splitlines())
    imports = set(args.imports.split(','))
    for name in args.through_pointer:
        if name not in calls:
            sys.exit('wasm_waiters.py: the module has no function ' + name)
    waits = (imports & set(calls)) | set(args.through_pointer)
    changed = True
    while changed:
        changed = False
        for name, callees in calls.items():
            if name not in waits and callees & waits:
                waits.add(name)
                changed = True
    with open(args.output, 'w', encoding='utf-8') as out:
        for name in sorted(waits - imports):
            out.write(list_form(name) + '\n')


if __name__ == '__main__':
    main()
