"""A throwaway PostgreSQL server for the tests and the demo.

``ThrowawayPostgres`` runs initdb and pg_ctl from the newest
``/usr/lib/postgresql/<version>/bin`` (or the major that $GATEWAYS_PG_VERSION names, which
may be installed in the build tree) in a temporary folder, listening on a unix socket
in that folder only, with trust authentication; as root it runs the server as the
``postgres`` system user. It creates one database, loads the reference schema, and on
stop (also at interpreter exit, or on SIGTERM or SIGHUP) stops the server and removes the
folder. Only the process that started a server stops it: a child forked from it (a
multiprocessing worker, a pre-forking server) inherits the exit hook and the signal
handlers, and leaves the server alone. ``start_standby()`` adds a hot standby streaming
from it, in a folder of its own inside.
"""

import atexit
import contextlib
import glob
import importlib
import importlib.util
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

SCHEMA = Path(__file__).resolve().parent.parent / "host" / "schema.sql"  # the reference schema
# What loading the reference schema makes: its schemas, and the server's group roles.
SCHEMAS = ("ui_54407332_clients", "crm_global", "processing", "augmented_data")
ROLES = ("gateways_reporting", "gateways_counting", "gateways_configuring")
URL_VARIABLE = "GATEWAYS_TEST_DATABASE_URL"
SERVER_USER = "postgres"
DRIVER_VARIABLE = "GATEWAYS_PG_DRIVER"
VERSION_VARIABLE = "GATEWAYS_PG_VERSION"


def driver():
    """The PostgreSQL driver to use: $GATEWAYS_PG_DRIVER, else psycopg2 where it is
    installed, else psycopg (3). SQLAlchemy names its dialect after it."""
    chosen = os.environ.get(DRIVER_VARIABLE)
    if chosen:
        return chosen
    for name in ("psycopg2", "psycopg"):
        if importlib.util.find_spec(name) is not None:
            return name
    raise ServerUnavailable("neither psycopg2 nor psycopg is installed")


def sqlstate(error):
    """The SQLSTATE of a database error, or None: the driver's own (psycopg2 names it
    pgcode, psycopg sqlstate), found on the error, under SQLAlchemy's ``.orig`` or as the
    ``__cause__`` of an error pandas raised in its place."""
    seen = set()
    while error is not None and id(error) not in seen:
        seen.add(id(error))
        code = getattr(error, "pgcode", None) or getattr(error, "sqlstate", None)
        if code:
            return code
        error = getattr(error, "orig", None) or error.__cause__
    return None


class ServerUnavailable(RuntimeError):
    """The server binaries, or the user to run them as, are missing."""


def server_binaries(version=None):
    """The bin folder of PostgreSQL ``version`` (a major, "17"; default
    $GATEWAYS_PG_VERSION), or of the newest installed server when neither is set. A
    version is looked for among the system's servers, then in the build tree, where
    tools/debian_postgres.py installs the majors the system does not have."""
    version = version or os.environ.get(VERSION_VARIABLE) or None

    def major(path):
        return [int(part) for part in re.findall(r"\d+", Path(path).parent.name)]

    def usable(folder):
        return all(os.access(Path(folder, tool), os.X_OK) for tool in ("initdb", "pg_ctl", "postgres"))

    if version is not None:
        for folder in (Path("/usr/lib/postgresql", str(version), "bin"), _built_binaries(version)):
            if usable(folder):
                return folder
        raise ServerUnavailable(
            f"PostgreSQL {version} is not installed: not under /usr/lib/postgresql/{version}/bin nor "
            f"{_built_binaries(version)}. Install it into the build tree with "
            f"'python tools/debian_postgres.py {version}', or unset {VERSION_VARIABLE}."
        )
    for folder in sorted(glob.glob("/usr/lib/postgresql/*/bin"), key=major, reverse=True):
        if usable(folder):
            return Path(folder)
    raise ServerUnavailable(
        "PostgreSQL server binaries are missing: no initdb, pg_ctl and postgres under "
        "/usr/lib/postgresql/<version>/bin. Install them with "
        "'apt-get update && apt-get install -y postgresql' (as root), "
        f"or set {URL_VARIABLE} to the URL of an existing server."
    )


def _built_binaries(version):
    tree = Path(__file__).resolve().parent.parent / "build" / "postgres" / str(version)
    return tree / f"usr/lib/postgresql/{version}/bin"


def server_version(bin_dir=None):
    """What ``postgres --version`` of the chosen server says: "PostgreSQL 17.12"."""
    bin_dir = bin_dir or server_binaries()
    text = subprocess.run([str(Path(bin_dir, "postgres")), "--version"], capture_output=True, text=True).stdout
    match = re.search(r"(\d+(?:\.\d+)*)", text)
    return f"PostgreSQL {match.group(1) if match else text.strip()}"


def load_schema(url, path=SCHEMA):
    """Run the SQL file at ``path`` on the database at ``url``."""
    run_sql(url, Path(path).read_text())


def run_sql(url, text):
    """Runs ``text``, one statement or many, on the database at ``url`` in one transaction."""
    import sqlalchemy

    engine = sqlalchemy.create_engine(url)
    try:
        with engine.begin() as connection:
            # Straight to the driver's cursor, with no parameters, so that a % in the
            # text is text and not a placeholder.
            with connection.connection.cursor() as cursor:
                cursor.execute(text)
    finally:
        engine.dispose()


@contextlib.contextmanager
def schema_loaded(url, path=SCHEMA):
    """The reference schema loaded into an existing database for the block, and what the
    loading made removed afterwards: its schemas, and those of its group roles that were
    not on the server before. Use a scratch database: loading drops the schemas first."""
    import sqlalchemy

    engine = sqlalchemy.create_engine(url, isolation_level="AUTOCOMMIT")
    try:
        with engine.connect() as connection:
            names = ", ".join(f"'{role}'" for role in ROLES)
            rows = connection.exec_driver_sql(f"select rolname from pg_roles where rolname in ({names})")
            had = {name for (name,) in rows}
        load_schema(url, path)
        yield
    finally:
        with engine.connect() as connection:
            connection.exec_driver_sql(f"drop schema if exists {', '.join(SCHEMAS)} cascade")
            for role in ROLES:
                if role not in had:
                    connection.exec_driver_sql(f"drop role if exists {role}")
        engine.dispose()


class ThrowawayPostgres:
    """``password`` makes the server ask for it (scram-sha-256) instead of trusting every
    local connection; the URL then carries it."""

    def __init__(self, dbname="gateways", schema=SCHEMA, settings=None, password=None, version=None):
        self.dbname = dbname
        self.version = version  # a PostgreSQL major; server_binaries() picks when None
        self.schema = schema
        self.settings = dict(settings or {})  # server settings beyond the defaults, such as preloads
        self.password = password
        self.folder = None
        self.url = None
        self.standby_url = None
        self._as_user = []
        self._owner = None  # the pid of the process that started it

    # -- lifecycle -------------------------------------------------------------------

    def start(self):
        bin_dir = server_binaries(self.version)
        self.folder = Path(tempfile.mkdtemp(prefix="gateways-pg-"))
        self._owner = os.getpid()
        atexit.register(self.stop)
        _RUNNING.add(self)
        _stop_on_signals()
        try:
            if os.geteuid() == 0:
                self._run_as_server_user()
            data = self.folder / "data"
            authentication = ["-A", "trust"]
            if self.password is not None:
                (self.folder / "password").write_text(self.password)
                authentication = ["-A", "scram-sha-256", f"--pwfile={self.folder / 'password'}"]
            self._run(
                bin_dir / "initdb",
                "-D",
                data,
                "-U",
                SERVER_USER,
                *authentication,
                "-E",
                "UTF8",
                "--locale=C",
                "--no-sync",
            )
            options = (
                f"-k {self.folder} -c listen_addresses='' -c fsync=off "
                "-c synchronous_commit=off -c full_page_writes=off"
            )
            options += "".join(f" -c {name}={value}" for name, value in self.settings.items())
            self._bin_dir = bin_dir
            self._options = options
            self.start_server()
            self._create_database()
            self.url = f"postgresql+{driver()}://{self._user}@/{self.dbname}?host={self.folder}"
            if self.schema is not None:
                load_schema(self.url, self.schema)
        except BaseException:
            self.stop()
            raise
        return self.url

    def stop(self):
        folder = self.folder
        if folder is None or os.getpid() != self._owner:
            return
        _RUNNING.discard(self)
        try:
            for data in (folder / "standby" / "data", folder / "data"):
                if (data / "postmaster.pid").exists():
                    try:
                        self._run(self._bin_dir / "pg_ctl", "-D", data, "-m", "immediate", "-w", "stop")
                    except RuntimeError:
                        pass  # already stopped
        finally:
            self.folder = None
            self.standby_url = None
            shutil.rmtree(folder, ignore_errors=True)

    @property
    def _folder(self):
        """The running server's folder; stopping it is an error once it is removed."""
        if self.folder is None:
            raise RuntimeError("the server is not running")
        return self.folder

    def stop_server(self):
        """Stops the server, keeping its data: connections to it fail until start_server()."""
        self._run(self._bin_dir / "pg_ctl", "-D", self._folder / "data", "-m", "fast", "-w", "stop")

    def start_server(self):
        self._run(
            self._bin_dir / "pg_ctl",
            "-D",
            self._folder / "data",
            "-l",
            self._folder / "server.log",
            "-o",
            self._options,
            "-w",
            "-t",
            "60",
            "start",
        )

    def kill(self):
        """The server's postmaster and every process of it killed at once (SIGKILL to its
        process group), as a lost machine would; its standby goes on."""
        data = self._folder / "data"
        postmaster = int((data / "postmaster.pid").read_text().split()[0])
        group = os.getpgid(postmaster)
        if group == os.getpgid(0):
            raise RuntimeError("the server shares this process's group; not killing it")
        os.killpg(group, signal.SIGKILL)

    def promote_standby(self):
        """The standby made a primary (pg_promote, waiting until it is); returns its URL."""
        import sqlalchemy

        engine = sqlalchemy.create_engine(self.standby_url).execution_options(isolation_level="AUTOCOMMIT")
        try:
            with engine.connect() as connection:
                if not connection.exec_driver_sql("select pg_promote(true, 60)").scalar():
                    raise RuntimeError("the standby did not become a primary within 60 s")
        finally:
            engine.dispose()
        return self.standby_url

    def start_standby(self, synchronous=False):
        """Starts a hot standby of the server, streaming from it (pg_basebackup -R -X
        stream), and returns its URL. It listens on a socket folder of its own and stops
        with the server. ``synchronous``: the server's commits then wait until the standby
        has them (``synchronous_standby_names``; the server's sessions need
        ``synchronous_commit`` on, which the throwaway server's options turn off unless
        its settings say otherwise)."""
        folder = self._folder / "standby"
        if (folder / "data" / "postmaster.pid").exists():
            return self.standby_url
        folder.mkdir(exist_ok=True)
        if self._as_user:
            shutil.chown(folder, SERVER_USER, SERVER_USER)
        self._run(
            self._bin_dir / "pg_basebackup",
            "-D",
            folder / "data",
            "-h",
            self._folder,
            "-U",
            SERVER_USER,
            "-R",
            "-X",
            "stream",
            "--checkpoint=fast",
            "--no-sync",
        )
        self._run(
            self._bin_dir / "pg_ctl",
            "-D",
            folder / "data",
            "-l",
            folder / "server.log",
            "-o",
            self._options.replace(f"-k {self._folder} ", f"-k {folder} ") + " -c hot_standby=on",
            "-w",
            "-t",
            "60",
            "start",
        )
        self.standby_url = f"postgresql+{driver()}://{self._user}@/{self.dbname}?host={folder}"
        if synchronous:
            _autocommit(self.url, "alter system set synchronous_standby_names = '*'")
            _autocommit(self.url, "select pg_reload_conf()")
            deadline = time.monotonic() + 60
            while _autocommit(self.url, "select count(*) from pg_stat_replication where sync_state = 'sync'") == 0:
                if time.monotonic() > deadline:
                    raise RuntimeError("the standby did not become synchronous within 60 s")
                time.sleep(0.05)
        return self.standby_url

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    # -- helpers ---------------------------------------------------------------------

    @property
    def _user(self):
        """The URL's user part."""
        if self.password is None:
            return SERVER_USER
        from urllib.parse import quote

        return f"{SERVER_USER}:{quote(self.password, safe='')}"

    def _run_as_server_user(self):
        import pwd

        try:
            user = pwd.getpwnam(SERVER_USER)
        except KeyError:
            raise ServerUnavailable(
                f"running as root, but there is no '{SERVER_USER}' system user to run the "
                "server as; installing PostgreSQL with 'apt-get install -y postgresql' creates it"
            ) from None
        os.chown(self._folder, user.pw_uid, user.pw_gid)
        self._as_user = ["runuser", "-u", SERVER_USER, "--"]

    def _run(self, *command):
        # The server is a program of its own: it gets none of this process's preloads
        # (a sanitizer runtime, say).
        env = {key: value for key, value in os.environ.items() if key not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        if self.password is not None:
            env["PGPASSWORD"] = self.password  # pg_basebackup's
        result = subprocess.run(
            self._as_user + [str(part) for part in command], cwd=self._folder, capture_output=True, text=True, env=env
        )
        if result.returncode != 0:
            log = self._folder / "server.log"
            tail = log.read_text()[-2000:] if log.exists() else ""
            raise RuntimeError(
                f"{Path(str(command[0])).name} failed ({result.returncode}):\n{result.stdout}{result.stderr}{tail}"
            )

    def _create_database(self):
        connect = importlib.import_module(driver()).connect
        connection = connect(host=str(self.folder), user=SERVER_USER, password=self.password, dbname="postgres")
        try:
            connection.autocommit = True
            with connection.cursor() as cursor:
                cursor.execute(f'create database "{self.dbname}"')
        finally:
            connection.close()


def _autocommit(url, sql):
    """The first column of the first row of ``sql``, outside a transaction."""
    import sqlalchemy

    engine = sqlalchemy.create_engine(url).execution_options(isolation_level="AUTOCOMMIT")
    try:
        with engine.connect() as connection:
            result = connection.exec_driver_sql(sql)
            return result.scalar() if result.returns_rows else None
    finally:
        engine.dispose()


def wait_for_replay(primary_engine, standby_engine, timeout=60.0):
    """Waits until the standby has replayed everything the primary had written when it
    was called; TimeoutError after ``timeout`` seconds."""
    with primary_engine.connect() as connection:
        [(written,)] = connection.exec_driver_sql("select pg_current_wal_insert_lsn()::text").fetchall()
    deadline = time.monotonic() + timeout
    while True:
        with standby_engine.connect() as connection:
            [(behind,)] = connection.exec_driver_sql(
                f"select coalesce(pg_last_wal_replay_lsn() < '{written}'::pg_lsn, true)"
            ).fetchall()
        if not behind:
            return
        if time.monotonic() > deadline:
            raise TimeoutError(f"the standby has not replayed up to {written} in {timeout:.0f} s")
        time.sleep(0.02)


# The servers this process started and has not stopped.
_RUNNING: "set[ThrowawayPostgres]" = set()


def _stop_on_signals():
    """On SIGTERM or SIGHUP (a closed terminal), stop the servers this process started,
    then end as the signal would have ended it. A handler the program set itself stays."""
    for signum in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(signum) is signal.SIG_DFL:
            try:
                signal.signal(signum, _stop_and_end)
            except ValueError:  # not the main thread
                pass


def _stop_and_end(signum, frame):
    for server in list(_RUNNING):
        server.stop()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)
