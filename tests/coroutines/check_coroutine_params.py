#!/usr/bin/env python3
"""Fails on a coroutine that takes a value-like parameter by reference.

A coroutine (a function returning boost::asio::awaitable<...>) keeps its
reference parameters across every suspension: a caller that passes a
temporary, or an object that goes before the coroutine ends, leaves it reading
freed memory. Strings, string views, JSON values, optionals, vectors and spans
are taken by value. References to long-lived objects stay: App& and the
runtime live as long as the app, the CommandCall& a command body gets is owned
by the dispatcher's frame for the whole call, and a feature's state is owned
by App.

Usage: check_coroutine_params.py ROOT [ALLOWED]
ROOT is searched under src/; ALLOWED lists "path: function" lines left as they are.
"""
import pathlib
import re
import sys

BY_REFERENCE = re.compile(
    r"(const\s+(std::string|(nlohmann::)?(ordered_)?json|Json|std::(optional|vector|map|set)\s*<.*>)\s*&)"
    r"|std::string_view|std::span\s*<"
)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def balanced(text, start, open_ch, close_ch):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == open_ch:
            depth += 1
        elif text[i] == close_ch:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def split_top_level(params):
    parts, depth, current = [], 0, ""
    for ch in params:
        if ch in "<([{":
            depth += 1
        elif ch in ">)]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    return [p.strip() for p in parts if p.strip()]


def coroutines(text):
    """(line, name, parameters) of every named function returning awaitable<...>."""
    for match in re.finditer(r"\bawaitable\s*<", text):
        end = balanced(text, match.end() - 1, "<", ">")
        head = re.match(r"\s*([A-Za-z_][\w:]*)\s*\(", text[end:])
        if not head:
            continue
        open_at = end + head.end() - 1
        params = text[open_at + 1 : balanced(text, open_at, "(", ")") - 1]
        yield text.count("\n", 0, match.start()) + 1, head.group(1), split_top_level(params)


def main():
    root = pathlib.Path(sys.argv[1])
    allowed = set()
    if len(sys.argv) > 2:
        for line in pathlib.Path(sys.argv[2]).read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                allowed.add(line.strip())
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h"):
            continue
        relative = path.relative_to(root).as_posix()
        for line, name, params in coroutines(strip_comments(path.read_text(errors="replace"))):
            if f"{relative}: {name}" in allowed:
                continue
            for param in params:
                if BY_REFERENCE.search(param):
                    found.append(f"{relative}:{line}: {name} takes '{param}', which refers to its caller's data across suspensions; take an owning value")
    for entry in found:
        print(entry)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
