#!/usr/bin/env python3
"""The layer check: reads cmake/layers.txt and the build's link graph, then every #include of the
tree. Fails, naming file and line, when a file includes a header of a higher layer, another area's
detail header, a header of a folder its own is kept apart from ("apart" rows), or (inside the
system's libraries) a header of a library its DEPS do not name.

Usage: check_layers.py <source root> <build>/vorelix_link_graph.txt
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.S')
# Include roots in the order the compilers search them after the including file's own folder.
INCLUDE_ROOTS = ('', 'src', 'tests', 'sim')
# Folders the libraries' DEPS are checked for: the system's own code; the simulator and the
# tests are held to the layers only.
LINK_CHECKED = ('src', 'sdk', 'os', 'hookkit', 'native_runtime')


def folder_pattern(folder):
    """(kind, folder) of a folder as the rows write it: 'x/*', 'x/.' or a whole tree."""
    if folder.endswith('/*'):
        return 'children', folder[:-2]
    if folder.endswith('/.'):
        return 'direct', folder[:-2]
    return 'tree', folder


def read_layers(path):
    """rows: (layer, kind, folder), kind 'tree', 'children', 'direct' or 'generated'; apart:
    (source pattern, [forbidden patterns], text) for each "apart" row."""
    rows, apart = [], []
    with open(path, encoding='utf-8') as table:
        for line in table:
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            if words[0] == 'apart':
                apart.append((folder_pattern(words[1]), [folder_pattern(w) for w in words[2:]],
                              words[1]))
                continue
            layer, folder = int(words[0]), words[1]
            if folder.startswith('generated:'):
                rows.append((layer, 'generated', folder[len('generated:'):]))
            else:
                rows.append((layer,) + folder_pattern(folder))
    return rows, apart


def in_pattern(pattern, relative):
    """The area of `pattern` that holds the file `relative`, or None."""
    kind, row = pattern
    folder = os.path.dirname(relative)
    if kind == 'direct':
        return row + '/.' if folder == row else None
    if kind == 'children':
        if not folder.startswith(row + '/'):
            return None
        return row + '/' + folder[len(row) + 1:].split('/')[0]
    return row if folder == row or folder.startswith(row + '/') else None


def area_of(rows, relative):
    """(area, layer) of a file path relative to the root, or None when no row holds it."""
    folder = os.path.dirname(relative)
    best = None
    for layer, kind, row in rows:
        if kind == 'direct' and folder == row:
            return row + '/.', layer
        if kind == 'tree' and (folder == row or folder.startswith(row + '/')):
            best = best if best and len(best[0]) > len(row) else (row, layer)
        if kind == 'children' and folder.startswith(row + '/'):
            child = row + '/' + folder[len(row) + 1:].split('/')[0]
            best = best if best and len(best[0]) > len(child) else (child, layer)
    return best


def read_link_graph(path):
    """folders: the last library recorded for each folder; libraries: every library of each
    folder (src/ui holds a pure library and the services over it); deps: each one's DEPS."""
    folders, libraries, deps = {}, {}, {}
    with open(path, encoding='utf-8') as graph:
        for line in graph:
            words = line.split()
            if not words:
                continue
            name, folder = words[0], words[1]
            folders[folder] = name
            libraries.setdefault(folder, set()).add(name)
            deps[name] = set(words[2].split(',')) if len(words) > 2 else set()
    return folders, libraries, deps


def resolve(root, including, header):
    here = os.path.dirname(including)
    for base in (here,) + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, header))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def library_of(folders, relative):
    """The library a file belongs to: the one recorded for its folder or the nearest folder above
    it (one library may hold role folders of its own, as the plug-in does)."""
    folder = os.path.dirname(relative)
    while folder:
        if folder in folders:
            return folders[folder]
        folder = os.path.dirname(folder)
    return None


def is_detail(relative):
    return relative.endswith('_detail.h') or '/detail/' in '/' + relative


def main():
    root, graph = sys.argv[1], sys.argv[2]
    rows, apart = read_layers(os.path.join(root, 'cmake', 'layers.txt'))
    generated = {row: layer for layer, kind, row in rows if kind == 'generated'}
    folders, libraries, deps = read_link_graph(graph)
    faults = []
    # A misspelt folder in an "apart" row would hold nothing apart.
    for source, forbidden, name in apart:
        for _, folder in [source] + forbidden:
            if not os.path.isdir(os.path.join(root, folder)):
                faults.append(f'cmake/layers.txt: "apart {name}" names {folder}, which is not '
                              f'a folder')
    for top in sorted({row.split('/')[0] for _, kind, row in rows if kind != 'generated'}):
        for directory, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                relative = os.path.relpath(os.path.join(directory, file), root)
                mine = area_of(rows, relative)
                if mine is None:
                    faults.append(f'{relative}: its folder is not in cmake/layers.txt')
                    continue
                with open(os.path.join(root, relative), encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    line = text.count('\n', 0, match.start()) + 1
                    header = match.group(1)
                    where = f'{relative}:{line}: "{header}"'
                    target = resolve(root, relative, header)
                    if target is None:
                        prefix = header.split('/')[0]
                        if prefix in generated and generated[prefix] > mine[1]:
                            faults.append(f'{where} is a generated header of a higher layer')
                        continue  # generated by the build (the protobuf messages, the audit)
                    theirs = area_of(rows, target)
                    if theirs is None:
                        faults.append(f'{where} names a folder not in cmake/layers.txt')
                        continue
                    if theirs[1] > mine[1]:
                        faults.append(f'{where} runs up the layers ({mine[0]} is layer '
                                      f'{mine[1]}, {theirs[0]} is layer {theirs[1]})')
                    elif is_detail(target) and theirs[0] != mine[0]:
                        faults.append(f'{where} is an internal header of {theirs[0]}')
                    for source, forbidden, name in apart:
                        if not in_pattern(source, relative):
                            continue
                        for pattern in forbidden:
                            if held := in_pattern(pattern, target):
                                faults.append(f'{where} is a header of {held}, which {name} '
                                              f'may not include ("apart" in cmake/layers.txt)')
                    library = library_of(folders, relative)
                    owner = library_of(folders, target)
                    # A folder of several libraries: naming any one of them is enough.
                    owners = libraries.get(os.path.dirname(target), {owner})
                    if (library and owner and library not in owners and top in LINK_CHECKED and
                            not owners & deps[library]):
                        faults.append(f'{where} belongs to {owner}, which {library} does not '
                                      f'name in its DEPS')
    for fault in faults:
        print(fault)
    print(f'layer check: {len(faults)} fault(s)')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
