#!/usr/bin/env python3
"""Reads the export that startdeck_export_e2e_test left in the artefacts folder with Python's
own csv and json modules, and checks the seeded entries field by field: texts with commas,
quotes, line breaks and non-Latin letters as they were seeded, Windows' switch, and the SHA-1
of a file the host hashes itself.

    read_startdeck_export.py ARTIFACTS_FOLDER
"""
import csv
import hashlib
import json
import os
import sys

COLUMNS = ["List", "Name", "Display name", "Enabled", "Description", "Path", "Command line",
           "Location", "File exists", "SHA-1", "Windows switch", "Publisher", "Signature", "Runs",
           "Notes"]
KEYS = ["list", "name", "displayName", "enabled", "description", "path", "commandLine",
        "location", "fileExists", "sha1", "windowsSwitch", "publisher", "signature", "runs",
        "notes"]
SIGNATURE_STATES = ("", "Verified", "Not verified", "Unsigned", "Not checked")

RUN_HKLM = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"
RUN_HKCU = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"
SERVICES = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


# Run value names that begin like spreadsheet formulas (startdeck_export_e2e_test seeds them).
FORMULA_NAMES = ["=cmd|' /C calc'!A0", "+1", "-2", "@SUM(A1)"]
# A CSV field that begins with one of these is written with a ' in front, so that a
# spreadsheet program takes it as text.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r", "'")


def as_text_field(value):
    return "'" + value if value.startswith(FORMULA_STARTS) else value


def from_json(entry):
    """A JSON entry as the CSV writes the same fields."""
    def yes_no(value):
        return "" if value is None else ("Yes" if value else "No")
    row = []
    for key in KEYS:
        value = entry[key]
        if key in ("enabled", "fileExists"):
            value = yes_no(value)
        elif key == "windowsSwitch" and value is None:
            value = ""
        row.append(as_text_field(value))
    return row


def main(folder):
    csv_path = os.path.join(folder, "startdeck_export.csv")
    json_path = os.path.join(folder, "startdeck_export.json")
    with open(os.path.join(folder, "startdeck_export_hashed.exe"), "rb") as f:
        hashed_sha1 = hashlib.sha1(f.read()).hexdigest()

    with open(csv_path, "rb") as f:
        check(f.read(3) == b"\xef\xbb\xbf", "the CSV begins with a UTF-8 byte-order mark")
    with open(json_path, "rb") as f:
        check(f.read(1) == b"{", "the JSON begins with its object, no byte-order mark")

    with open(csv_path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f, strict=True))
    check(records[0] == COLUMNS, "the CSV header: %r" % (records[0],))
    csv_rows = records[1:]
    for row in csv_rows:
        check(len(row) == len(COLUMNS), "a CSV row of %d fields: %r" % (len(row), row))

    with open(json_path, encoding="utf-8") as f:
        document = json.load(f)
    entries = document["entries"]
    for entry in entries:
        check(sorted(entry) == sorted(KEYS), "JSON entry members: %r" % (sorted(entry),))
    json_rows = [from_json(e) for e in entries]

    for row in csv_rows:
        signature = row[KEYS.index("signature")]
        check(signature in SIGNATURE_STATES or signature.startswith("Not verified: "),
              "a CSV signature %r" % signature)

    # Two scans of one machine: the same entries, formula-like CSV fields marked as text.
    check(sorted(csv_rows) == sorted(json_rows), "CSV and JSON hold the same entries")

    for name in FORMULA_NAMES:
        names = [r[KEYS.index("name")] for r in csv_rows if r[KEYS.index("name")].endswith(name)]
        check(names == ["'" + name], "CSV name %r read as %r" % (name, names))
        names = [e["name"] for e in entries if e["name"].endswith(name)]
        check(names == [name], "JSON name %r read as %r" % (name, names))

    def find(rows, **where):
        found = [r for r in rows if all(r[KEYS.index(k)] == v for k, v in where.items())]
        check(len(found) == 1, "one entry with %r, found %d" % (where, len(found)))
        return found[0] if found else None

    # name -> fields it must hold (by CSV column key).
    run_values = {
        "Vx, comma": {"commandLine": '"C:\\Program Files\\Vx Tool\\tool.exe" /x,"y"',
                      "location": RUN_HKLM, "fileExists": "No", "sha1": ""},
        'Vx "quoted" name': {"commandLine": 'C:\\vx\\q.exe "a ""b"""', "location": RUN_HKLM},
        "Vx line\r\nbreak\nand more": {"commandLine": "C:\\vx\\line.exe", "location": RUN_HKLM},
        "Vx \u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd\u03b9"
        "\u03ba\u03ac \U0001F680": {
            "commandLine": "C:\\vx\\\u00fcn\u00ef\\\u65e5\u672c.exe /\u03c9",
            "path": "C:\\vx\\\u00fcn\u00ef\\\u65e5\u672c.exe", "location": RUN_HKLM},
        "Vx hashed": {"sha1": hashed_sha1, "fileExists": "Yes", "location": RUN_HKLM},
        "Vx switched on": {"windowsSwitch": "Allowed", "location": RUN_HKLM},
        "Vx switched off": {"windowsSwitch": "Disabled", "location": RUN_HKCU},
    }
    for rows, kind in ((csv_rows, "CSV"), (json_rows, "JSON")):
        for name, fields in run_values.items():
            row = find(rows, list="Startup", name=name)
            if row is None:
                continue
            check(row[KEYS.index("enabled")] == "Yes", "%s %r enabled" % (kind, name))
            check(row[KEYS.index("displayName")] == name, "%s %r display name" % (kind, name))
            for key, value in fields.items():
                got = row[KEYS.index(key)]
                check(got == value, "%s %r %s: %r, not %r" % (kind, name, key, got, value))

        row = find(rows, list="Startup", name="Vx, startup \u00fc.exe")
        if row is not None:
            check(row[KEYS.index("location")].lower().endswith("\\start menu\\programs\\startup"),
                  "%s startup file location %r" % (kind, row[KEYS.index("location")]))
            check(row[KEYS.index("path")].endswith("\\Vx, startup \u00fc.exe"),
                  "%s startup file path" % kind)
            check(row[KEYS.index("windowsSwitch")] == "Disabled", "%s startup file switch" % kind)
            check(row[KEYS.index("sha1")] == hashed_sha1, "%s startup file SHA-1" % kind)

        row = find(rows, list="Service", name="VxExportSvc")
        if row is not None:
            expected = {"displayName": 'Vx service, "quoted" \u2013 \u03a9mega',
                        "description": "first line\r\nsecond, line",
                        "commandLine": '"C:\\vx svc\\svc.exe" -k', "enabled": "Yes",
                        "location": SERVICES + "VxExportSvc", "fileExists": "No",
                        "windowsSwitch": ""}
            for key, value in expected.items():
                got = row[KEYS.index(key)]
                check(got == value, "%s service %s: %r, not %r" % (kind, key, got, value))

    for failure in failures:
        print("FAILED:", failure)
    print("%d entries read from each file, %d failures" % (len(csv_rows), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
