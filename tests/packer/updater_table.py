#!/usr/bin/python3
"""qxpack updater over a table of templates by data files, each made program read back by pefile.

Templates: the 64-bit and the 32-bit qxupdate.exe, and a signed copy of the 64-bit one. Data files: the
sample, a few MiB, one byte. Each made program must hold the template's resources but SCR2, byte for
byte, and every section but .rsrc (code, data, relocations, the debug link); the same relocations; a
right checksum and SizeOfImage; no certificate table; an SCR2 that unpacks to the data file, also when
qxpack unpack is given the program itself; and, signed with a throwaway certificate, a signature that
verifies and a payload that qxpack verify reads. A signed template makes the same bytes as its unsigned
original.

Usage: updater_table.py QXPACK TEMPLATE_64 TEMPLATE_32 SAMPLE
"""
import os
import random
import subprocess
import sys
import tempfile

import pefile

qxpack, template64, template32, sample = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="updater_table.")
failures = []


def path(name):
    return os.path.join(work, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def read(name):
    with open(name, "rb") as f:
        return f.read()


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def resources(pe):
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                key = (str(kind.name) if kind.name else kind.id, str(name.name) if name.name else name.id, language.id)
                found[key] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


def sections(pe):
    return {s.Name.rstrip(b"\0"): s.get_data() for s in pe.sections}


def relocations(pe):
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    return [(block.struct.VirtualAddress, [(e.rva, e.type) for e in block.entries]) for block in blocks]


def check(case, template, made, data):
    def expect(condition, what):
        if not condition:
            failures.append(f"{case}: {what}")

    t, m = pefile.PE(template), pefile.PE(made)
    expect(m.OPTIONAL_HEADER.CheckSum == m.generate_checksum(), "the checksum is wrong")
    security = m.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    expect(security.VirtualAddress == 0 and security.Size == 0, "it has a certificate table")
    last = m.sections[-1]
    expect(m.OPTIONAL_HEADER.SizeOfImage == last.VirtualAddress + -(-last.Misc_VirtualSize // 0x1000) * 0x1000,
           "SizeOfImage does not end with the last section")
    tr, mr = resources(t), resources(m)
    scr2 = [key for key in mr if key[1] == "SCR2"]
    expect(len(scr2) == 1, f"it has {len(scr2)} SCR2 resources")
    expect({k: v for k, v in tr.items() if k[1] != "SCR2"} == {k: v for k, v in mr.items() if k[1] != "SCR2"},
           "its other resources differ from the template's")
    ts, ms = sections(t), sections(m)
    expect(list(ts) == list(ms), "its sections are not the template's")
    for name in ts:
        if name != b".rsrc":
            expect(ts[name] == ms.get(name), f"its section {name.decode()} differs from the template's")
    expect(relocations(t) == relocations(m), "its relocations differ from the template's")
    if scr2:
        write(path("payload"), mr[scr2[0]])
        run(qxpack, "unpack", path("payload"), path("unpacked"))
        expect(read(path("unpacked")) == data, "its SCR2 does not unpack to the data file")
    run(qxpack, "unpack", made, path("unpacked"))
    expect(read(path("unpacked")) == data, "qxpack unpack does not read the data file out of it")
    run("osslsigncode", "sign", "-certs", path("cert.pem"), "-key", path("key.pem"), "-in", made, "-out", path("signed.exe"))
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", path("cert.pem"), "-in", path("signed.exe")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    expect(verified.returncode == 0, "signed, its signature does not verify: " + verified.stdout.decode()[-300:])
    checked = subprocess.run([qxpack, "verify", path("signed.exe")], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    expect(checked.returncode == 0, "signed, qxpack verify refuses it: " + checked.stderr.decode())
    os.remove(path("signed.exe"))


run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"), "-out", path("cert.pem"),
    "-days", "1", "-subj", "/CN=qxupdate test publisher")
run("osslsigncode", "sign", "-certs", path("cert.pem"), "-key", path("key.pem"), "-in", template64, "-out", path("signed64.exe"))

write(path("sample"), read(sample))
# A few MiB: noise, then text that packs well.
noise = random.Random(20).randbytes(1 << 20)
write(path("mib"), noise + read(sample) * 20)
write(path("byte"), b"x")
templates = {"64-bit": template64, "32-bit": template32, "signed 64-bit": path("signed64.exe")}
made = {}
for tname, template in templates.items():
    for dname in ("sample", "mib", "byte"):
        case = f"{tname} template, {dname}"
        out = path(f"{tname}-{dname}.exe".replace(" ", "_"))
        run(qxpack, "updater", "--fast", "--template", template, path(dname), out)
        check(case, template64 if tname == "signed 64-bit" else template, out, read(path(dname)))
        made[(tname, dname)] = read(out)
for dname in ("sample", "mib", "byte"):
    if made[("signed 64-bit", dname)] != made[("64-bit", dname)]:
        failures.append(f"{dname}: the signed template made other bytes than its unsigned original")

subprocess.run(["rm", "-rf", work])
for failure in failures:
    print(failure, file=sys.stderr)
print(f"{len(made)} programs made, {len(failures)} failures")
sys.exit(1 if failures else 0)
