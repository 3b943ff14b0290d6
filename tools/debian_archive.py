"""Packages from Debian's other releases, fetched without touching the system's apt.

A private apt configuration under build/apt/<name> holds the system's own apt sources for
Debian's archive (/etc/apt/sources.list and /etc/apt/sources.list.d/), with only their
suites changed, and optionally another architecture. Packages are downloaded as apt's
sandbox user and unpacked with dpkg-deb; nothing is installed into the system.
"""

import glob
import os
import pwd
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def debian_stanzas(text, suites):
    """The deb822 stanzas of ``text`` that name Debian's main archive (not its security
    archive), with only their suites changed to ``suites``; one-line entries as stanzas."""
    stanzas = []
    for stanza in re.split(r"\n\s*\n", text):
        fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", stanza, re.MULTILINE))
        uris = fields.get("URIs", "")
        if "deb" in fields.get("Types", "").split() and "debian" in uris and "security" not in uris:
            stanzas.append(re.sub(r"^Suites:.*$", f"Suites: {suites}", stanza.strip(), flags=re.MULTILINE))
    for options, uri in re.findall(r"^\s*deb(?:\s+\[([^\]]*)\])?\s+(\S+)\s", text, re.MULTILINE):
        if "debian" in uri and "security" not in uri:
            signed = re.search(r"signed-by=(\S+)", options or "")
            stanzas.append(
                f"Types: deb\nURIs: {uri}\nSuites: {suites}\nComponents: main\nSigned-By: "
                f"{signed.group(1) if signed else KEYRING}"
            )
    return stanzas


def system_sources(suites):
    """The system's own apt sources for Debian's archive, with only the suites changed."""
    files = ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list"))]
    files += sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))
    stanzas = []
    for path in files:
        try:
            stanzas += debian_stanzas(Path(path).read_text(), suites)
        except OSError:
            continue
    if not stanzas:
        raise SystemExit("debian_archive: the system's apt sources name no Debian archive")
    # One stanza per archive: apt warns of a suite configured twice.
    unique = {re.search(r"^URIs:.*$", stanza, re.MULTILINE).group(0): stanza for stanza in reversed(stanzas)}
    return "\n\n".join(reversed(unique.values())) + "\n"


def sandbox_writable(folder):
    """Lets apt's sandbox user write ``folder``: run as root, apt downloads as that user
    and otherwise warns that it downloads unsandboxed."""
    if os.geteuid() != 0:
        return
    try:
        user = pwd.getpwnam("_apt")
    except KeyError:
        return
    os.chown(folder, user.pw_uid, -1)


def ensure_installed(program, package):
    """Installs Debian's ``package`` when ``program`` (a name or a path) is missing: as
    root; otherwise says how."""
    if shutil.which(program):
        return
    if os.geteuid() != 0:
        raise SystemExit(f"{program} is missing: apt-get install {package}")
    print(f"installing Debian's {package}", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "-qq", package], check=True, stdout=subprocess.DEVNULL)


def use_own_libraries(program, libraries):
    """Points ``program`` at the loader and libraries in the folder ``libraries`` (where
    they will be, not where they are unpacked): DT_RPATH, so that what it loads in turn
    finds them too."""
    ensure_installed("patchelf", "patchelf")
    loader = Path(libraries) / "ld-linux-x86-64.so.2"
    subprocess.run(
        ["patchelf", "--set-interpreter", str(loader), "--force-rpath", "--set-rpath", str(libraries), str(program)],
        check=True,
    )


class Archive:
    """Debian's archive at ``suites`` ("testing unstable"), for ``architecture`` (the
    system's own when None), with its own apt state under build/apt/<name>."""

    def __init__(self, name, suites, architecture=None):
        self.folder = ROOT / "build" / "apt" / name
        self.suites = suites
        self.architecture = architecture
        self._updated = False

    def _options(self):
        options = [f"-oDir={self.folder}", f"-oDir::State::status={self.folder}/status", "-oDebug::NoLocking=1"]
        if self.architecture:
            options.append(f"-oAPT::Architecture={self.architecture}")
        return options

    def run(self, tool, *arguments, cwd=None, capture=False):
        result = subprocess.run(
            [tool, *self._options(), "-qq", *arguments],
            check=True,
            cwd=cwd,
            stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
            text=True,
        )
        return result.stdout

    def update(self):
        if self._updated:
            return
        for folder in ("etc/apt/sources.list.d", "etc/apt/preferences.d", "var/lib/apt/lists/partial"):
            (self.folder / folder).mkdir(parents=True, exist_ok=True)
        (self.folder / "var/cache/apt/archives/partial").mkdir(parents=True, exist_ok=True)
        (self.folder / "status").touch()
        (self.folder / "etc/apt/sources.list").unlink(missing_ok=True)
        (self.folder / "etc/apt/sources.list.d/debian.sources").write_text(system_sources(self.suites))
        self.run("apt-get", "update")
        self._updated = True

    def version(self, package):
        """The version apt would fetch of ``package``."""
        self.update()
        text = self.run("apt-cache", "policy", package, capture=True)
        match = re.search(r"Candidate:\s*(\S+)", text)
        if not match or match.group(1) == "(none)":
            raise SystemExit(f"debian_archive: no {package} in Debian's {self.suites}")
        return match.group(1)

    def with_libraries(self, roots, keep=lambda name: True):
        """``roots`` and the shared-library packages ("lib...", zlib) they need, recursively,
        that ``keep`` accepts: not the maintainer scripts' tools."""
        self.update()
        text = self.run(
            "apt-cache",
            "depends",
            "--recurse",
            "--no-recommends",
            "--no-suggests",
            "--no-conflicts",
            "--no-breaks",
            "--no-replaces",
            "--no-enhances",
            *roots,
            capture=True,
        )
        names = {line.strip() for line in text.splitlines() if line and not line[0].isspace() and line[0] != "<"}
        return sorted({name for name in names if name.startswith(("lib", "zlib")) and keep(name)} | set(roots))

    def unpacked(self, packages, build, name):
        """``packages`` downloaded into build/debs-<name> and unpacked into a fresh
        build/<name>.partial, which is returned."""
        debs = self.download(packages, build / f"debs-{name}")
        staging = build / f"{name}.partial"
        shutil.rmtree(staging, ignore_errors=True)
        unpack(debs, staging)
        return staging

    def download(self, packages, folder):
        """Downloads ``packages`` into ``folder`` and returns their files."""
        self.update()
        folder.mkdir(parents=True, exist_ok=True)
        sandbox_writable(folder)
        self.run("apt-get", "download", *packages, cwd=folder)
        return sorted(folder.glob("*.deb"))


def unpack(debs, target):
    """Unpacks ``debs`` into the folder ``target``, as dpkg would lay them out."""
    for deb in debs:
        subprocess.run(["dpkg-deb", "-x", str(deb), str(target)], check=True)
