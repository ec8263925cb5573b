#!/usr/bin/env python3
"""The localization check: every key the product code names is in every locale bundle.

The bundles are the rows of `kLocalizationBundles` (src/plugin/content/localization_loader.h),
each a content path under pack/. A key is a string literal of src/ (adjacent literals joined, as
the compiler joins them) in one of the localized namespaces: "common.", "training.", "nades." and
the namespaces of the modules to come. The check fails, naming the key, the bundle and the first
file that names the key, when a bundle lacks the key or has it empty; when a bundle does not parse
as the loader reads it (comments, a trailing comma, no duplicate key); when a translation does not
carry the English text's placeholders and colour tags; and when the code writes a key prefix (a
key literal ending in "."), since a key built at run time is one no check can follow: name each
key whole. The keys of the bundles that nothing names yet (the modules still to come) are listed
without failing.

Usage: check_localization.py <source root>
"""
import json
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')
LOADER = 'src/plugin/content/localization_loader.h'
BUNDLE_ROW = re.compile(r'\{\s*"([A-Za-z-]+)"\s*,\s*"([^"]+\.jsonc)"\s*\}')
ENGLISH = 'en'
# The namespaces whose dotted literals are localization keys: the running modules' and those of
# the modules to come, so that a module cannot land with keys no bundle holds.
NAMESPACES = ('common', 'training', 'nades', 'editor', 'preaim', 'spray', 'sniper')
# A key is namespace.group.name (or deeper); a literal with one dot names a hotkey action or a HUD
# layout owner ("nades.rethrow", "nades.hint"), unless it is one of the few short keys below.
KEY = re.compile(r'^(?:%s)(?:\.[A-Za-z0-9_]+){2,}$' % '|'.join(NAMESPACES))
SHORT_KEYS = {'common.random'}
# A literal of a localized namespace ending in ".": the head of a key built at run time.
KEY_PREFIX = re.compile(r'^(?:%s)\.(?:[A-Za-z0-9_]+\.)*$' % '|'.join(NAMESPACES))
# What a translation keeps exactly: numbered placeholders, colour tags and the bracketed words of
# a command's syntax ("[name]").
MARKUP = re.compile(r'\{\d+\}|\[/?[a-z]*\]')


# The tokens that can hide a quote: comments, raw strings, string and character literals.
TOKEN = re.compile(r'''
    (?P<line>//[^\n]*)
  | (?P<block>/\*.*?\*/)
  | (?:\b(?:u8|[uUL])?R"(?P<delimiter>[^(\s]*)\((?P<raw>.*?)\)(?P=delimiter)")
  | (?:(?:u8|[uUL])?"(?P<string>(?:[^"\\\n]|\\.)*)")
  | (?P<char>(?<![\w'])'(?:[^'\\\n]|\\.)*')
''', re.S | re.X)


def literals(text):
    """(line, value) of every string literal of a C++ file, adjacent literals joined, comments
    and character literals skipped. Escapes are kept as written: keys have none."""
    found = []
    pending = None  # [line, value, end] of a literal that a following one may continue
    for match in TOKEN.finditer(text):
        value = match.group('raw') if match.group('delimiter') is not None else match.group(
            'string')
        if value is None:
            if pending and not match.group('char') and not text[pending[2]:match.start()].strip():
                pending[2] = match.end()  # a comment between two literals still joins them
                continue
            if pending:
                found.append((pending[0], pending[1]))
                pending = None
            continue
        if pending and not text[pending[2]:match.start()].strip():
            pending = [pending[0], pending[1] + value, match.end()]
            continue
        if pending:
            found.append((pending[0], pending[1]))
        pending = [text.count('\n', 0, match.start()) + 1, value, match.end()]
    if pending:
        found.append((pending[0], pending[1]))
    return found


def named_keys(root, faults):
    """Key -> first 'file:line' that names it; a key prefix is a fault."""
    keys = {}
    for directory, subfolders, files in os.walk(os.path.join(root, 'src')):
        subfolders.sort()
        for file in sorted(files):
            if not file.endswith(SOURCE_SUFFIXES):
                continue
            relative = os.path.relpath(os.path.join(directory, file), root)
            with open(os.path.join(root, relative), encoding='utf-8') as source:
                text = source.read()
            for line, value in literals(text):
                where = f'{relative}:{line}'
                if KEY_PREFIX.match(value):
                    faults.append(f'{where}: "{value}" is a key prefix; keys built at run time '
                                  f'escape this check: name each key whole')
                elif KEY.match(value) or value in SHORT_KEYS:
                    keys.setdefault(value, where)
    return keys


def strip_comments(text):
    """The bundle text without its // and /* */ comments (strings kept whole)."""
    out, pos, size = [], 0, len(text)
    while pos < size:
        if text[pos] == '"':
            end = pos + 1
            while end < size and text[end] != '"':
                end += 2 if text[end] == '\\' else 1
            out.append(text[pos:end + 1])
            pos = end + 1
        elif text.startswith('//', pos):
            end = text.find('\n', pos)
            pos = size if end < 0 else end
        elif text.startswith('/*', pos):
            end = text.find('*/', pos + 2)
            if end < 0:
                raise ValueError('an unterminated comment')
            pos = end + 2
        else:
            out.append(text[pos])
            pos += 1
    return ''.join(out)


def read_bundle(path):
    """The bundle's key -> text, read as the loader reads it; ValueError names the fault."""
    with open(path, encoding='utf-8-sig') as bundle:
        text = strip_comments(bundle.read())
    text = re.sub(r',(\s*)\}\s*$', r'\1}', text)

    def unique(pairs):
        entries = {}
        for key, value in pairs:
            if key in entries:
                raise ValueError(f'the duplicate key {key}')
            if not isinstance(value, str):
                raise ValueError(f'the key {key} with a text that is not a string')
            entries[key] = value
        return entries

    return json.loads(text, object_pairs_hook=unique)


def bundle_rows(root):
    """(locale, path under root) of each bundle the loader reads, in its order."""
    with open(os.path.join(root, LOADER), encoding='utf-8') as loader:
        text = loader.read()
    table = text[text.find('kLocalizationBundles'):]
    return [(locale, os.path.join('pack', path)) for locale, path in BUNDLE_ROW.findall(table)]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    faults = []
    rows = bundle_rows(root)
    if ENGLISH not in [locale for locale, _ in rows]:
        faults.append(f'{LOADER}: no bundle row for "{ENGLISH}"')
    bundles = {}
    for locale, path in rows:
        try:
            bundles[locale] = read_bundle(os.path.join(root, path))
        except (OSError, ValueError) as error:
            faults.append(f'{path} ({locale}): unreadable: {error}')
    keys = named_keys(root, faults)
    paths = dict(rows)
    for key in sorted(keys):
        for locale, path in rows:
            if locale in bundles and not bundles[locale].get(key):
                faults.append(f'{path} ({locale}) lacks "{key}" (named at {keys[key]})')
    english = bundles.get(ENGLISH, {})
    for locale, bundle in bundles.items():
        for key, text in sorted(bundle.items()):
            if locale != ENGLISH and key in english and (sorted(MARKUP.findall(text)) !=
                                                         sorted(MARKUP.findall(english[key]))):
                faults.append(f'{paths[locale]} ({locale}): "{key}" does not keep the English '
                              f'placeholders and tags {MARKUP.findall(english[key])}')
    unnamed = sorted({key for bundle in bundles.values() for key in bundle} - set(keys))
    print(f'{len(unnamed)} bundle key(s) that nothing in src/ names yet (not a fault)' +
          (':' if unnamed else '.'))
    for key in unnamed:
        print(f'  {key}')
    for fault in faults:
        print(fault)
    print(f'localization check: {len(keys)} key(s) named, {len(rows)} bundle(s), '
          f'{len(faults)} fault(s)')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
