# GCIDE for the benchmarks that set lexora-lookup beside sdcv: the dictd
# files (dict-gcide, installed or fetched with apt-get download) compiled
# with lexora-mkdict, and written out once more as a plain StarDict
# dictionary (uncompressed .dict, so sdcv reads it at its best). For
# comparing like with like, prepare_pairs() adds the set compiled without
# compression and the StarDict dictionary with its .dict dictzipped.
import gzip, os, shutil, subprocess

B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def _number(text):
    n = 0
    for c in text:
        n = n * 64 + B64.index(c)
    return n


def _source(work):
    if os.path.exists("/usr/share/dictd/gcide.index"):
        return "/usr/share/dictd/gcide"
    # The package scripts/demo-dictionaries fetched, when it did.
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cache = os.environ.get("LEXORA_DEMO_CACHE", os.path.join(root, "build-release", "demo-packages"))
    cached = os.path.join(cache, "dict-gcide", "usr/share/dictd/gcide")
    if os.path.exists(cached + ".index"):
        return cached
    unpacked = os.path.join(work, "packages", "dict-gcide")
    base = os.path.join(unpacked, "usr/share/dictd/gcide")
    if not os.path.exists(base + ".index"):
        packages = os.path.join(work, "packages")
        os.makedirs(packages, exist_ok=True)
        subprocess.run("rm -f dict-gcide_*.deb && apt-get download dict-gcide > /dev/null 2>&1 && "
                       "dpkg-deb -x dict-gcide_*.deb dict-gcide", shell=True, cwd=packages, check=True)
    return base


def _compile(mkdict, source, directory, options):
    """GCIDE compiled into directory/gcide with lexora-mkdict's `options`,
    and a lexora.cfg naming it. Made again whenever the compiler is newer
    than the set, so a set in an older layout is never measured."""
    os.makedirs(directory, exist_ok=True)
    bdx = os.path.join(directory, "gcide.bdx")
    if (os.path.exists(os.path.join(directory, "lexora.cfg")) and os.path.exists(bdx)
            and os.path.getmtime(mkdict) <= os.path.getmtime(bdx)):
        return
    subprocess.run([mkdict, "-q"] + options + ["--language", "en", source + ".index", os.path.join(directory, "gcide")],
                   check=True)
    with open(os.path.join(directory, "lexora.cfg"), "w") as f:
        f.write("./,gcide,GCIDE,0,0\n")


def prepare(work, mkdict):
    """Returns (lexora_dir, stardict_dir, headwords): lexora_dir holds the
    compiled set and a lexora.cfg naming it; headwords in index order."""
    source = _source(work)
    lexora = os.path.join(work, "lexora")
    star = os.path.join(work, "stardict")
    os.makedirs(star, exist_ok=True)
    _compile(mkdict, source, lexora, [])
    entries = []
    with open(source + ".index", encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 3 and not parts[0].startswith("00-database"):
                entries.append((parts[0], _number(parts[1]), _number(parts[2])))
    if not os.path.exists(os.path.join(star, "gcide.ifo")):
        data = gzip.open(source + ".dict.dz").read()
        # StarDict's order: ASCII case-insensitive, then byte order.
        idx, body = bytearray(), bytearray()
        for word, offset, length in sorted(entries, key=lambda e: (e[0].encode().lower(), e[0].encode())):
            text = data[offset:offset + length]
            idx += word.encode() + b"\0" + len(body).to_bytes(4, "big") + len(text).to_bytes(4, "big")
            body += text
        with open(os.path.join(star, "gcide.idx"), "wb") as f:
            f.write(idx)
        with open(os.path.join(star, "gcide.dict"), "wb") as f:
            f.write(body)
        with open(os.path.join(star, "gcide.ifo"), "w") as f:
            f.write("StarDict's dict ifo file\nversion=2.4.2\nwordcount=%d\nidxfilesize=%d\n"
                    "bookname=GCIDE\nsametypesequence=m\n" % (len(entries), len(idx)))
    return lexora, star, [e[0] for e in entries]


def prepare_pairs(work, mkdict):
    """Returns (plain_dir, dictzip_dir) beside prepare()'s: plain_dir holds
    GCIDE compiled with --no-compress and its lexora.cfg; dictzip_dir the
    StarDict dictionary with gcide.dict.dz (made with dictzip), or None when
    dictzip is not installed."""
    source = _source(work)
    star = os.path.join(work, "stardict")
    plain = os.path.join(work, "lexora-plain")
    _compile(mkdict, source, plain, ["--no-compress"])
    zipped = os.path.join(work, "stardict-dz")
    if not os.path.exists(os.path.join(zipped, "gcide.dict.dz")):
        if shutil.which("dictzip") is None:
            return plain, None
        os.makedirs(zipped, exist_ok=True)
        for name in ("gcide.ifo", "gcide.idx", "gcide.dict"):
            shutil.copyfile(os.path.join(star, name), os.path.join(zipped, name))
        subprocess.run(["dictzip", os.path.join(zipped, "gcide.dict")], check=True)
    return plain, zipped
