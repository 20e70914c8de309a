"""Writes a ZIP archive whose bytes depend only on the names, contents and modes of the files.

    python3 write_zip.py FOLDER ARCHIVE TOP SECONDS

Every file under FOLDER goes in as TOP/<its path>, in sorted order, dated SECONDS after 1970 in
UTC (rounded down to the 2 s steps of ZIP's DOS times; 1980 at the earliest), with mode 0755 if
any execute bit is set and 0644 otherwise, deflated at level 9, with no extra field (no owner,
no access time). Run by cpack_post_build.cmake in place of the archive CPack wrote.
"""
import os
import sys
import time
import zipfile

USAGE = "usage: python3 write_zip.py FOLDER ARCHIVE TOP SECONDS"
DOS_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC, the first time ZIP can store


def members(folder):
    """Paths of the files under `folder`, relative to it, with '/' between parts, sorted."""
    found = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return sorted(found)


def write_zip(folder, archive, top, seconds):
    t = time.gmtime(max(seconds, DOS_EPOCH))
    date_time = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)
    scratch = archive + ".tmp"
    with zipfile.ZipFile(scratch, "w") as z:
        for rel in members(folder):
            path = os.path.join(folder, rel)
            mode = 0o755 if os.stat(path).st_mode & 0o111 else 0o644
            info = zipfile.ZipInfo(f"{top}/{rel}", date_time)
            info.create_system = 3  # Unix: the mode below is a Unix mode
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(scratch, archive)


def main(argv):
    if len(argv) != 5 or not argv[4].isdigit():
        sys.exit(USAGE)
    folder, archive, top, seconds = argv[1], argv[2], argv[3], int(argv[4])
    if not os.path.isdir(folder):
        sys.exit(f"write_zip.py: {folder} is not a folder")
    write_zip(folder, archive, top, seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
