#!/usr/bin/env python3
"""The add-in package: MANIFEST.XML at the root of the ZIP names exactly the
other files it holds, each a library of the named system and architecture.
Usage: package_test.py ZIP"""
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

NAMESPACE = "http://v8.1c.ru/8.2/addin/bundle"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def library_kind(data):
    """(os, arch) of a PE or ELF image, from its headers."""
    if data[:2] == b"MZ":
        pe = int.from_bytes(data[0x3C:0x40], "little")
        if data[pe:pe + 4] != b"PE\0\0":
            return None
        machine = int.from_bytes(data[pe + 4:pe + 6], "little")
        characteristics = int.from_bytes(data[pe + 22:pe + 24], "little")
        if not characteristics & 0x2000:  # not a DLL
            return None
        return ("Windows", {0x14C: "i386", 0x8664: "x86_64"}.get(machine))
    if data[:4] == b"\x7fELF":
        kind = int.from_bytes(data[16:18], "little")
        machine = int.from_bytes(data[18:20], "little")
        if kind != 3:  # not a shared object
            return None
        return ("Linux", {0x3E: "x86_64", 0x03: "i386"}.get(machine))
    return None


with zipfile.ZipFile(sys.argv[1]) as package:
    names = package.namelist()
    if "MANIFEST.XML" not in names:
        fail("no MANIFEST.XML at the root: " + ", ".join(names))
    root = ElementTree.fromstring(package.read("MANIFEST.XML"))
    if root.tag != "{%s}bundle" % NAMESPACE:
        fail("root element is " + root.tag)
    components = list(root)
    paths = []
    for component in components:
        if component.tag != "{%s}component" % NAMESPACE:
            fail("unexpected element " + component.tag)
        attributes = component.attrib
        for key in ("os", "arch", "type", "path"):
            if key not in attributes:
                fail("component without %s: %s" % (key, attributes))
        if attributes["type"] != "native":
            fail("type is " + attributes["type"])
        path = attributes["path"]
        if path not in names:
            fail("manifest names %s, which the package does not hold" % path)
        kind = library_kind(package.read(path))
        if kind != (attributes["os"], attributes["arch"]):
            fail("%s is %s, the manifest says %s %s" % (path, kind, attributes["os"],
                                                         attributes["arch"]))
        paths.append(path)
    if len(set(paths)) != len(paths):
        fail("a path is named twice")
    others = sorted(set(names) - {"MANIFEST.XML"})
    if sorted(paths) != others:
        fail("package holds %s, the manifest names %s" % (others, sorted(paths)))
    wanted = {("Windows", "i386"), ("Windows", "x86_64"), ("Linux", "x86_64")}
    got = {(c.attrib["os"], c.attrib["arch"]) for c in components}
    if got != wanted:
        fail("libraries for %s, wanted %s" % (sorted(got), sorted(wanted)))
    print("package: " + ", ".join(sorted(paths)))
    print("package: ok")
