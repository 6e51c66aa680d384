#!/usr/bin/env python3
"""The functions of the page's program that can reach a wait: the only ones the waiting
transform (ASYNCIFY) instruments.

Left to itself the transform assumes that every call through a pointer may wait, and so
instruments nearly the whole program, each function it touches growing by a third. Here the
module is read as the transform will see it (wasm-dis of the same link without the transform,
with names): a function is listed when it calls one of the waiting imports or a listed
function, or calls through a pointer of a type that a listed function in the module's table
has: what a pointer can reach, whatever the optimiser inlined where, so the list needs no names
of call sites. Only the program's own code calls its waiting functions through pointers (its
displays, hosts and writers), and the library only through std::function and the handlers at
exit: a pointer call elsewhere in the library (a comparator, a stream's writer, a destructor)
is not taken to wait, or every function that could fail would be instrumented.

wasm_waiters.py MODULE.wat --imports A,B,... --output LIST
LIST holds one name a line, as the transform's list takes it.
"""
import argparse
import re

# The functions whose calls through a pointer may reach the program's waits.
POINTER_CALLERS = re.compile(r'^(kleckso::|\(anonymous namespace\)::|main$|__funcs_on_exit$|'
                             r'std::__2::function<|std::__2::__function::)')


def unescape(name):
    """The module text writes a name's special bytes as \\XX."""
    return re.sub(r'\\([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), name)


def list_form(name):
    """The list reads "." as a space: a clone's name (a suffix ".1", or " (.1)" after a
    signature) ends in a wildcard there instead, and may then name a few functions more, never
    fewer."""
    clone = name.find(' (.')
    dot = clone if clone >= 0 else name.find('.')
    return name if dot < 0 else name[:dot] + '*'


def signature(text):
    """A function's type from its parameters and results, as (params, results)."""
    params, results = [], []
    for kind, types in re.findall(r'\((param|result)((?: [$a-z0-9]+)+)\)', text):
        # A named parameter reads "(param $0 i32)": the name is no type.
        words = [w for w in types.split() if not w.startswith('$')]
        (params if kind == 'param' else results).extend(words)
    return tuple(params), tuple(results)


class Module:
    """Each function and import of the module: the functions it calls by name, the types it
    calls through a pointer, its own type; and the functions in the table."""

    def __init__(self, lines):
        self.calls = {}
        self.pointer_calls = {}
        self.types = {}
        self.table = set()
        named_types = {}
        current = None
        for line in lines:
            declared = re.match(r'^ \(type \$(\S+) \(func(.*)\)\)$', line)
            if declared:
                named_types[declared.group(1)] = signature(declared.group(2))
                continue
            head = re.match(r'^ \(func \$([^\s)]+)(.*)', line)
            if head:
                current = unescape(head.group(1))
                self.add(current, signature(head.group(2)))
                continue
            imported = re.match(r'^ \(import "[^"]*" "[^"]*" \(func \$([^\s)]+)(.*)', line)
            if imported:
                self.add(unescape(imported.group(1)), signature(imported.group(2)))
                continue
            if line.startswith(' (elem '):
                self.table.update(unescape(n) for n in re.findall(r'\$([^\s)]+)', line))
                current = None
                continue
            if current is not None:
                self.calls[current].update(
                    unescape(c) for c in re.findall(r'\(call \$([^\s)]+)', line))
                through = re.findall(r'\(call_indirect (?:\$\S+ )?\(type \$([^\s)]+)\)', line)
                self.pointer_calls[current].update(named_types[t] for t in through)

    def add(self, name, kind):
        self.calls.setdefault(name, set())
        self.pointer_calls.setdefault(name, set())
        self.types[name] = kind


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('module')
    parser.add_argument('--imports', required=True)
    parser.add_argument('--output', required=True)
    args = parser.parse_args()
    with open(args.module, encoding='utf-8') as text:
        module = Module(text.read().splitlines())
    imports = set(args.imports.split(','))
    waits = imports & set(module.calls)
    # The types through which a pointer can reach a listed function.
    waiting_types = set()
    changed = True
    while changed:
        changed = False
        waiting_types = {module.types[name] for name in waits if name in module.table}
        for name, callees in module.calls.items():
            if name in waits:
                continue
            through = module.pointer_calls[name] if POINTER_CALLERS.match(name) else set()
            if callees & waits or through & waiting_types:
                waits.add(name)
                changed = True
    with open(args.output, 'w', encoding='utf-8') as out:
        for name in sorted(waits - imports):
            out.write(list_form(name) + '\n')


if __name__ == '__main__':
    main()
