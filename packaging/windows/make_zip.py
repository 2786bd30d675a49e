"""make_zip.py OUTPUT.zip SOURCE_DIR FILE...: the Windows download, one entry per FILE under its own name, in the
order given. The same inputs give the same bytes: every entry carries the time of SOURCE_DIR's last commit
(SOURCE_DATE_EPOCH when set) and no owner, permissions or extra fields. A .txt file is written as Windows Notepad
reads it right on any system: UTF-8 with a byte order mark and CRLF line ends.
"""
import io
import os
import subprocess
import sys
import time
import zipfile

# The earliest time a zip entry can hold; for a tree with neither git nor SOURCE_DATE_EPOCH.
ZIP_EPOCH = 315532800


def source_time(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        result = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                                capture_output=True, text=True, check=True)
        return int(result.stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return ZIP_EPOCH


def notepad_text(data):
    text = data.decode("utf-8").removeprefix("\ufeff").replace("\r\n", "\n")
    return b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8")


def zip_bytes(stamp, files):
    date_time = time.gmtime(max(stamp, ZIP_EPOCH))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for path in files:
            with open(path, "rb") as source:
                data = source.read()
            name = os.path.basename(path)
            if name.lower().endswith(".txt"):
                data = notepad_text(data)
            entry = zipfile.ZipInfo(name, date_time)
            entry.create_system = 0  # MS-DOS: no Unix owner or permissions
            entry.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE, as Windows gives a file it writes
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data, compresslevel=9)
    return out.getvalue()


def main(output, source_dir, *files):
    data = zip_bytes(source_time(source_dir), files)
    try:
        with open(output, "rb") as existing:
            if existing.read() == data:
                return 0  # left as it is, so that nothing after it is made again
    except FileNotFoundError:
        pass
    with open(output + ".part", "wb") as part:
        part.write(data)
    os.replace(output + ".part", output)
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
