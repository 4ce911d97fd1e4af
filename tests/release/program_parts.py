#!/usr/bin/env python3
"""Where the bytes of a Windows program go, from the map that ld writes beside it (-Map).

    program_parts.py MAP [COUNT]

Prints the program's parts, largest first (the COUNT largest and the rest as one line; every part
without COUNT): the compiler's runtime by library, our own libraries by unit, and the resources, the
import tables and the base relocations. A part's size is what its input sections take in the image
(zero-filled data not counted, as it takes no room in the file); the file adds its headers and the
padding that aligns each section.
"""

import re
import sys
from collections import defaultdict

# The output sections whose bytes are in the file (.bss only in memory; the debug sections go to the
# debug file).
IN_FILE = {'.text', '.data', '.rdata', '.eh_frame', '.pdata', '.xdata', '.idata', '.CRT', '.tls', '.rsrc',
           '.reloc'}

OUTPUT_SECTION = re.compile(r'^(\.\S+)(\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?\s*$')
INPUT_SECTION = re.compile(r'^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
INPUT_NAME_ALONE = re.compile(r'^ (\.\S+)\s*$')
MEMBER = re.compile(r'^(.*/)?([^/()]+\.a)\((.+)\)$')
IMPORT_MEMBER = re.compile(r'^lib\w+(s\d+|h|t)\.o$|^lib\w+_def[sht]\d*\.o$')


def part_of(output, path):
    """The part that an input section of this output section and input file belongs to."""
    if output == '.rsrc':
        return 'resources'
    if output == '.reloc':
        return 'base relocations'
    member = MEMBER.match(path)
    if not member:
        return path.rsplit('/', 1)[-1]
    library, unit = member.group(2), member.group(3)
    if output == '.idata' or IMPORT_MEMBER.match(unit):
        return 'imports'
    return f'{library}({unit})' if library.startswith('libqx_') else library


def parts(map_file):
    sizes = defaultdict(int)
    output = None
    pending = None  # an input section's name on a line of its own: its address and size follow
    with open(map_file, errors='replace') as lines:
        for line in lines:
            if not line.startswith(' '):
                found = OUTPUT_SECTION.match(line)
                output = found.group(1) if found else None
                continue
            named = INPUT_NAME_ALONE.match(line)
            if named:
                pending = named.group(1)
                continue
            found = INPUT_SECTION.match(line)
            name, pending = (found.group(1) or pending) if found else None, None
            if not found or not name or output not in IN_FILE:
                continue
            address, size, path = int(found.group(2), 16), int(found.group(3), 16), found.group(4).strip()
            # Sections the linker discarded, or placed nowhere, keep address 0.
            if address and size:
                sizes[part_of(output, path)] += size
    return sizes


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    sizes = parts(sys.argv[1])
    ranked = sorted(sizes.items(), key=lambda item: (-item[1], item[0]))
    count = int(sys.argv[2]) if len(sys.argv) == 3 else len(ranked)
    width = max([len(name) for name, _ in ranked[:count]] + [8])
    for name, size in ranked[:count]:
        print(f'  {name:<{width}} {size:>9,}')
    rest = ranked[count:]
    if rest:
        print(f'  {f"the other {len(rest)}":<{width}} {sum(size for _, size in rest):>9,}')
    print(f'  {"in all":<{width}} {sum(sizes.values()):>9,}')


if __name__ == '__main__':
    main()
