"""End-to-end harness: runs `ostrel serve` on a free loopback port and talks HTTP to it.

Standard library only. The environment names the build: OSTREL_BIN_DIR (the bin folder with
`ostrel` and libostrel.so) and OSTREL_SOURCE_DIR (the repository, whose tests/ folder holds the
schema validator, the OGC schemas and the test data).
"""

import contextlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

# Exit code of `ostrel serve` and `ostrel request` when the library does not offer the service.
EXIT_NO_SERVICE_CLASS = 3

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("OSTREL_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BIN_DIR = os.environ.get("OSTREL_BIN_DIR", os.path.join(SOURCE_DIR, "build", "bin"))
TESTS_DIR = os.path.join(SOURCE_DIR, "tests")
VALIDATE_XML = os.path.join(TESTS_DIR, "tools", "validate-xml")
NATURAL_EARTH = os.path.join(TESTS_DIR, "data", "natural-earth.gpkg")
OSTREL = os.path.join(BIN_DIR, "ostrel")
LIBRARY = os.path.join(BIN_DIR, "libostrel.so")
# Client scripts run under the interpreter the tests run under: Debian's own, which ctest starts
# and which has the system's OWSLib, GDAL and QGIS bindings.
PYTHON = sys.executable


def package_file(package, ending):
    """The path of the file of an installed Debian package that ends in `ending`, as the package
    database has it: installed tools are asked for, not looked for at a fixed place."""
    r = subprocess.run(["dpkg-query", "-L", package], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    paths = [p for p in r.stdout.decode().splitlines() if p.endswith(ending)]
    if r.returncode != 0 or not paths:
        skip("%s is not installed (scripts/bootstrap.sh installs it)" % package)
    return paths[0]


def python_module_installed(module):
    """Whether Debian's python3 imports the module: asked of the interpreter itself."""
    r = subprocess.run([PYTHON, "-c", "import " + module], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return r.returncode == 0


def skip(reason):
    """A test that cannot run fails: a missing build piece or service must not pass unseen."""
    raise AssertionError("cannot run: %s" % reason)


def run(test):
    """Runs test() as a script's main: exit 0 on success, 1 on failure."""
    try:
        test()
    except AssertionError as e:
        print("FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
    print("passed")


def sample_data(folder):
    """The generated sample GeoPackage in folder (made by ostrel-sample-data); skips without it."""
    tool = os.path.join(BIN_DIR, "ostrel-sample-data")
    if not os.path.exists(tool):
        skip("no sample-data generator in %s" % BIN_DIR)
    path = os.path.join(folder, "sample.gpkg")
    if not os.path.exists(path):
        subprocess.run([tool, path], check=True, stdout=subprocess.DEVNULL)
    return path


def request(config, query=None, post_file=None, sets=None):
    """`ostrel request` without HTTP: (exit code, body bytes, standard error text)."""
    reg = Registry()
    try:
        cmd = [OSTREL, "request", config]
        cmd += ["--post", post_file] if post_file else [query or ""]
        for k, v in (sets or {}).items():
            cmd += ["--set", "%s=%s" % (k, v)]
        r = subprocess.run(cmd, env=reg.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return r.returncode, r.stdout, r.stderr.decode("utf-8", errors="replace")
    finally:
        reg.close()


def data_digest(path):
    """The SHA-256 of a database file and of its write-ahead log, where it has one: a written
    SQLite file keeps its latest commits in the log until a checkpoint."""
    import hashlib
    digest = hashlib.sha256()
    for part in (path, path + "-wal"):
        if os.path.exists(part):
            with open(part, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def copy_database(source, target):
    """A consistent copy of a SQLite database, its write-ahead log included."""
    import sqlite3
    with contextlib.closing(sqlite3.connect(source)) as src, \
            contextlib.closing(sqlite3.connect(target)) as dst:
        src.backup(dst)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def content_type(self):
        return self.headers.get("Content-Type", "")

    def text(self):
        return self.body.decode("utf-8", errors="replace")


class Registry:
    """A private registry with the built library registered in it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ostrel-e2e-")
        self.env = dict(os.environ)
        self.env["OSTREL_REGISTRY"] = os.path.join(self.dir, "registry")
        subprocess.run([OSTREL, "register", LIBRARY], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def service_class_available(data=NATURAL_EARTH):
    """Whether the built library offers the service class (it answers one request)."""
    reg = Registry()
    try:
        r = subprocess.run([OSTREL, "request", data, "SERVICE=WFS&REQUEST=GetCapabilities"],
                           env=reg.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return r.returncode != EXIT_NO_SERVICE_CLASS
    finally:
        reg.close()


def require_service_class(data=NATURAL_EARTH):
    if not os.path.exists(OSTREL):
        skip("no ostrel binary in %s" % BIN_DIR)
    if not service_class_available(data):
        skip("the library does not offer the WFS service class yet")


class Server:
    """`ostrel serve CONFIG` on a free loopback port, for a with-block."""

    def __init__(self, config=NATURAL_EARTH, workers=None, sets=None, args=(), start_timeout=120,
                 env=None):
        self.config = config
        self.env = dict(env or {})
        self.workers = workers
        self.sets = dict(sets or {})
        self.args = list(args)
        self.start_timeout = start_timeout
        self.port = None
        self.process = None
        self.registry = None
        self.log = None

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    @property
    def endpoint(self):
        return self.base + "/wfs"

    def start(self):
        self.registry = Registry()
        self.port = free_port()
        cmd = [OSTREL, "serve", self.config, "--port", str(self.port)]
        if self.workers:
            cmd += ["--workers", str(self.workers)]
        for k, v in self.sets.items():
            cmd += ["--set", "%s=%s" % (k, v)]
        cmd += self.args
        self.log = tempfile.TemporaryFile()
        env = dict(self.registry.env)
        env.update(self.env)
        self.process = subprocess.Popen(cmd, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + self.start_timeout
        while time.monotonic() < deadline:
            rc = self.process.poll()
            if rc is not None:
                log = self.output()
                self.stop()
                if rc == EXIT_NO_SERVICE_CLASS:
                    skip("the library does not offer the WFS service class yet")
                raise AssertionError("ostrel serve exited with %d:\n%s" % (rc, log))
            with contextlib.suppress(OSError):
                if self.get("/healthz").status == 200:
                    return self
            time.sleep(0.1)
        log = self.output()
        self.stop()
        raise AssertionError("ostrel serve did not become healthy:\n" + log)

    def output(self):
        """What the server wrote to its standard output and error so far."""
        if not self.log:
            return ""
        self.log.seek(0)
        return self.log.read().decode("utf-8", errors="replace")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.registry:
            self.registry.close()
            self.registry = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        if self.log:
            self.log.close()
        return False

    def healthy(self):
        with contextlib.suppress(OSError):
            return self.get("/healthz").status == 200
        return False

    def request(self, method, path, body=None, content_type=None, timeout=60):
        headers = {"Content-Type": content_type} if content_type else {}
        data = body.encode("utf-8") if isinstance(body, str) else body
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return Response(r.status, dict(r.headers), r.read())
        except urllib.error.HTTPError as e:
            return Response(e.code, dict(e.headers), e.read())

    def get(self, path, timeout=60):
        return self.request("GET", path, timeout=timeout)

    def wfs(self, query, timeout=60):
        """GET /wfs with a raw query string (sent as given, so broken escapes stay broken)."""
        return self.get("/wfs?" + query if query else "/wfs", timeout=timeout)

    def post(self, body, content_type="text/xml", timeout=60):
        return self.request("POST", "/wfs", body, content_type, timeout=timeout)


def validate_xml(body, *options):
    """(valid, validator output) for one XML document."""
    if not os.path.exists(VALIDATE_XML):
        raise AssertionError("no schema validator at %s" % VALIDATE_XML)
    with tempfile.NamedTemporaryFile(suffix=".xml") as f:
        f.write(body if isinstance(body, bytes) else body.encode("utf-8"))
        f.flush()
        r = subprocess.run([VALIDATE_XML, *options, f.name], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        return r.returncode == 0, r.stdout.decode("utf-8", errors="replace")


def assert_valid_xml(response, *options):
    body = response.body if isinstance(response, Response) else response
    ok, out = validate_xml(body, *options)
    assert ok, "schema-invalid response: %s\n%s" % (out, body[:2000])
