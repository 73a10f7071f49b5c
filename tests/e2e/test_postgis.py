"""Services over PostgreSQL/PostGIS: the test starts its own cluster (Debian's postgresql and
postgis packages) in a temporary folder on a free port, as the unprivileged 'postgres' user when
run as root, loads the natural-earth GeoPackage into it with ogr2ogr under a password-protected
role, and stops it at the end. Over that database: every layer reads back identical through GDAL
on both engines, the classic filter table gives the GeoPackage's ids, and the role's password
shows in no answer and no log."""

import json
import os
import shutil
import subprocess
import tempfile

import harness
import test_classic_filters as filters
import test_classic_getfeature as getfeature

PG_BIN = "/usr/lib/postgresql/15/bin"
ROLE = "ostrel_editor"
PASSWORD = "Pg-s3cret-9f27"
DATABASE = "natural_earth"
LAYER = "populated_places"


class Cluster:
    """A throw-away PostgreSQL cluster with PostGIS, reachable on 127.0.0.1:port by password."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="ostrel-pg-")
        self.data = os.path.join(self.folder, "data")
        self.port = harness.free_port()
        self.as_user = []
        if os.geteuid() == 0:
            # The server refuses to run as root.
            shutil.chown(self.folder, "postgres")
            self.as_user = ["runuser", "-u", "postgres", "--"]

    def run(self, *cmd, **kw):
        return subprocess.run(self.as_user + list(cmd), check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120, **kw)

    def start(self):
        assert os.path.exists(os.path.join(PG_BIN, "initdb")), "postgresql is not installed"
        if not os.path.exists(self.data):
            # The C locale sorts as the GeoPackage's SQLite does.
            self.run(os.path.join(PG_BIN, "initdb"), "-D", self.data, "-U", "postgres",
                     "--locale=C", "-E", "UTF8", "--auth-local=trust",
                     "--auth-host=scram-sha-256")
        self.run(os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-w", "-t", "60",
                 "-l", os.path.join(self.folder, "server.log"), "-o",
                 "-p %d -k %s -c listen_addresses=127.0.0.1" % (self.port, self.folder), "start")

    def stop(self):
        self.run(os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-w", "-m", "fast", "stop")

    def psql(self, sql, database="postgres", user="postgres"):
        r = self.run("psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.folder,
                     "-p", str(self.port), "-U", user, "-d", database, "-c", sql)
        return r.stdout.decode("utf-8").strip()

    def load(self):
        self.psql("CREATE ROLE %s LOGIN PASSWORD '%s'" % (ROLE, PASSWORD))
        self.psql("CREATE DATABASE %s OWNER %s" % (DATABASE, ROLE))
        self.psql("CREATE EXTENSION postgis", DATABASE)
        env = dict(os.environ, PGPASSWORD=PASSWORD)
        # Names as they are in the GeoPackage, so that the same filters name the same columns.
        subprocess.run(["ogr2ogr", "-f", "PostgreSQL", self.connection(with_password=False),
                        harness.NATURAL_EARTH, "-lco", "LAUNDER=NO", "-lco", "FID=fid"],
                       env=env, check=True, timeout=300)

    def connection(self, with_password=True):
        text = "PG:host=127.0.0.1 port=%d dbname=%s user=%s" % (self.port, DATABASE, ROLE)
        return text + (" password=%s" % PASSWORD if with_password else "")

    def close(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def config_file(folder, cluster, name="pg.json", **extra):
    path = os.path.join(folder, name)
    config = {"service": "geodata", "data": cluster.connection()}
    config.update(extra)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(config, f)
    return path


def assert_no_password(*texts):
    for text in texts:
        assert PASSWORD not in text, text[:3000]


def check_round_trips(server, folder, feature_classes_only=False):
    """The layers of the classic round trip; the WFS 2.0 engine publishes feature classes only,
    over a GeoPackage as well."""
    kept = getfeature.ROUND_TRIP
    if feature_classes_only:
        getfeature.ROUND_TRIP = {v: [n for n in names if n != "country_codes"]
                                 for v, names in kept.items()}
    try:
        for version in ("1.0.0", "1.1.0", "2.0.0"):
            getfeature.check_round_trip(server, folder, version)
    finally:
        getfeature.ROUND_TRIP = kept


def check_filters(server):
    """The classic filter table gives the GeoPackage's ids. A number compared with text that is
    no number selects nothing in SQLite; PostgreSQL refuses the comparison, which ends in an
    exception report that quotes the text and edits nothing."""
    hostile = [c for c in filters.CASES if c[0] == "hostile number"]
    assert hostile
    kept = filters.CASES
    filters.CASES = [c for c in kept if c[0] != "hostile number"]
    try:
        collections = filters.check_filter_table(server)
    finally:
        filters.CASES = kept
    filters.check_feature_ids(server, collections)
    for version in filters.VERSIONS:
        r = server.wfs(filters.get_query(version, hostile[0][1](version)))
        assert b"Exception" in r.body, r.text()[:800]
        harness.assert_valid_xml(r)


def check_capabilities(server):
    texts = []
    for version in ("1.0.0", "1.1.0", "2.0.0"):
        r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=%s" % version)
        assert r.status == 200, r.text()[:800]
        harness.assert_valid_xml(r)
        assert LAYER in r.text(), r.text()[:800]
        texts.append(r.text())
    assert_no_password(*texts)


def test_postgis():
    harness.require_service_class()
    cluster = Cluster()
    try:
        cluster.start()
        cluster.load()
        with tempfile.TemporaryDirectory() as folder:
            config = config_file(folder, cluster)
            with harness.Server(config=config, workers=2) as server:
                check_capabilities(server)
                check_round_trips(server, folder)
                check_filters(server)
                log = server.output()
            with harness.Server(config=config, workers=2,
                                sets={"ExtendedWfs": "true"}) as server:
                check_round_trips(server, folder, feature_classes_only=True)
                log += server.output()
            assert_no_password(log)
    finally:
        cluster.close()


if __name__ == "__main__":
    harness.run(test_postgis)
