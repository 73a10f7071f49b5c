"""Services over PostgreSQL/PostGIS: the test starts its own cluster (Debian's postgresql and
postgis packages) in a temporary folder on a free port, as the unprivileged 'postgres' user when
run as root, loads the natural-earth GeoPackage into it with ogr2ogr under a password-protected
role, and stops it at the end. Over that database: every layer reads back identical through GDAL
on both engines, the filter tables of both engines give the GeoPackage's ids, the date-time
table gives the instants' order on both engines, two hosts share locks and transactions, a
table another session holds locked and a stopped database give exception reports and the
service answers again afterwards, fields named after SQL keywords filter, sort and export, an
integer past a 32-bit column's range is refused on both engines, and the role's password shows
in no answer and no log."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor

import date_cases
import harness
import test_classic_filters as filters
import test_classic_getfeature as getfeature
import test_classic_transaction as transactions
import test_wfs2_filters as wfs2_filters
import test_published_fields as published
import test_transaction_names_values as edits

ROLE = "ostrel_editor"
PASSWORD = "Pg-s3cret-9f27"
DATABASE = "natural_earth"
EVENTS_DATABASE = "events"
LAYER = "populated_places"


class Cluster:
    """A throw-away PostgreSQL cluster with PostGIS, reachable on 127.0.0.1:port by password."""

    def __init__(self):
        self.bin = os.path.dirname(harness.package_file("postgresql-15", "/bin/initdb"))
        self.folder = tempfile.mkdtemp(prefix="ostrel-pg-")
        self.data = os.path.join(self.folder, "data")
        self.port = harness.free_port()
        self.as_user = []
        if os.geteuid() == 0:
            # The server refuses to run as root.
            shutil.chown(self.folder, "postgres")
            self.as_user = ["runuser", "-u", "postgres", "--"]

    def run(self, *cmd):
        """Runs cmd as the cluster's user, in the cluster's folder: the clone's folder may be
        closed to that user (a home folder of mode 0700). Its standard error is kept apart
        from what it prints, so no warning is read as a value."""
        r = subprocess.run(self.as_user + list(cmd), cwd=self.folder, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        assert r.returncode == 0, (cmd[0], r.returncode, r.stderr.decode(errors="replace"))
        return r

    def start(self):
        if not os.path.exists(self.data):
            # The C locale sorts as the GeoPackage's SQLite does.
            self.run(os.path.join(self.bin, "initdb"), "-D", self.data, "-U", "postgres",
                     "--locale=C", "-E", "UTF8", "--auth-local=trust",
                     "--auth-host=scram-sha-256")
        # Date-times without a zone are read in the session's zone: UTC, as on GeoPackage.
        self.run(os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-w", "-t", "60",
                 "-l", os.path.join(self.folder, "server.log"), "-o",
                 "-p %d -k %s -c listen_addresses=127.0.0.1 -c timezone=UTC"
                 % (self.port, self.folder), "start")

    def stop(self):
        self.run(os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-w", "-m", "fast", "stop")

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

    def load_file(self, path):
        """One more data source into the database, its names kept."""
        env = dict(os.environ, PGPASSWORD=PASSWORD)
        subprocess.run(["ogr2ogr", "-f", "PostgreSQL", self.connection(with_password=False), path,
                        "-lco", "LAUNDER=NO", "-lco", "FID=fid"], env=env, check=True, timeout=120)

    def load_events(self, folder):
        """The events layer of the date-time table, in a database of its own."""
        path = os.path.join(folder, "events.gpkg")
        date_cases.make_events(path)
        self.psql("CREATE DATABASE %s OWNER %s" % (EVENTS_DATABASE, ROLE))
        self.psql("CREATE EXTENSION postgis", EVENTS_DATABASE)
        env = dict(os.environ, PGPASSWORD=PASSWORD)
        subprocess.run(["ogr2ogr", "-f", "PostgreSQL",
                        self.connection(with_password=False, database=EVENTS_DATABASE), path,
                        "-lco", "LAUNDER=NO", "-lco", "FID=fid"], env=env, check=True, timeout=120)

    def connection(self, with_password=True, database=DATABASE):
        text = "PG:host=127.0.0.1 port=%d dbname=%s user=%s" % (self.port, database, ROLE)
        return text + (" password=%s" % PASSWORD if with_password else "")

    def close(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def config_file(folder, cluster, name="pg.json", database=DATABASE, **extra):
    path = os.path.join(folder, name)
    config = {"service": "geodata", "data": cluster.connection(database=database)}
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


def check_wfs2_filters(server, folder):
    """The WFS 2.0 engine's filter table and its And and Or table give the GeoPackage's ids."""
    schemas = wfs2_filters.Schemas(server, folder)
    for layer, filter_body, want in wfs2_filters.cases():
        wfs2_filters.check(wfs2_filters.get(server, layer, wfs2_filters.flt(filter_body)), want,
                           "GET " + filter_body, schemas)
        wfs2_filters.check(wfs2_filters.post(server, '<wfs:Query typeNames="vorn:%s">%s'
                                             '</wfs:Query>' % (layer,
                                                               wfs2_filters.flt(filter_body))),
                           want, "POST " + filter_body, schemas)
    wfs2_filters.check_nary_logic(server, schemas)


def check_capabilities(server):
    texts = []
    for version in ("1.0.0", "1.1.0", "2.0.0"):
        r = server.wfs("SERVICE=WFS&REQUEST=GetCapabilities&VERSION=%s" % version)
        assert r.status == 200, r.text()[:800]
        harness.assert_valid_xml(r)
        assert LAYER in r.text(), r.text()[:800]
        texts.append(r.text())
    assert_no_password(*texts)


def count_of(cluster, where):
    return int(cluster.psql('SELECT COUNT(*) FROM %s WHERE %s' % (LAYER, where), DATABASE))


def name_of(cluster, fid):
    return cluster.psql('SELECT "NAME" FROM %s WHERE fid = %d' % (LAYER, fid), DATABASE)


def check_two_hosts(a, b, cluster):
    """A Transaction through one host is seen at once through the other; two Transactions on
    the same rows at once both end, one of them possibly refused, none half-applied."""
    r = b.wfs("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=vorn:%s&MAXFEATURES=1"
              % LAYER)
    assert r.status == 200, r.text()[:800]
    gml_id = ET.fromstring(r.body).find(".//{%s}%s" % (filters.APP_NS, LAYER)).get(
        "{http://www.opengis.net/gml}id")
    cid = gml_id.split("__")[0]
    fid = int(gml_id.split("__")[1])
    root = transactions.post(a, transactions.transaction(
        "1.1.0", [transactions.update("1.1.0", "%s__%d" % (cid, fid), "Renamed through a")]))
    transactions.assert_response(root, updated=1)
    r = b.wfs(filters.get_query("1.1.0", '<@GmlObjectId gml:id="%s__%d"/>' % (cid, fid)))
    assert "Renamed through a" in r.text(), r.text()[:1500]

    # Both change the same ten rows, in opposite orders, so that they meet on row locks.
    ids = list(range(100, 110))
    answers = {}

    def send(server, tag, order):
        # Only the answer is kept here; it is checked in the test's own thread.
        actions = [transactions.update("1.1.0", "%s__%d" % (cid, n), tag) for n in order]
        try:
            answers[tag] = server.post(transactions.transaction("1.1.0", actions), timeout=120)
        except Exception as e:  # noqa: BLE001 - reported below
            answers[tag] = e

    threads = [threading.Thread(target=send, args=(a, "through-a", ids)),
               threading.Thread(target=send, args=(b, "through-b", ids[::-1]))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(150)
        assert not t.is_alive(), "a transaction did not end"
    roots = {}
    for tag, r in answers.items():
        assert not isinstance(r, Exception), (tag, r)
        harness.assert_valid_xml(r)
        assert_no_password(r.text())
        root = ET.fromstring(r.body)
        if root.tag.endswith("TransactionResponse"):
            assert r.status == 200, (tag, r.status, r.text()[:800])
            transactions.assert_response(root, updated=len(ids))
        else:
            # The loser meets the other's row locks: refused, or a deadlock the database broke,
            # which the server answers as a fault to retry.
            assert r.status in (400, 503), (tag, r.status, r.text()[:800])
            assert transactions.assert_exception(root).strip(), r.text()[:800]
        roots[tag] = root
    assert sorted(roots) == ["through-a", "through-b"], sorted(roots)
    names = {name_of(cluster, n) for n in ids}
    # Nothing half-applied: every row carries the name of one transaction that succeeded.
    assert len(names) == 1, names
    winner = names.pop()
    assert roots[winner].tag.endswith("TransactionResponse"), ET.tostring(roots[winner])


def check_integer_range(config, cluster):
    """An integer past a 32-bit column's range is refused on both engines at 1.1.0 and 2.0.0,
    and the row keeps its value: the database would clamp it."""
    column = 'SELECT "SCALERANK" FROM %s WHERE fid = 7' % LAYER
    for extended in ("false", "true"):
        sets = {"EnableTransactions": "true", "ExtendedWfs": extended}
        with harness.Server(config=config, workers=1, sets=sets) as server:
            for version in ("1.1.0", "2.0.0"):
                for value in ("2147483648", "-2147483649", "100000000000000"):
                    before = cluster.psql(column, DATABASE)
                    r = server.post(edits.transaction(version, edits.update(
                        version, "vorn:" + LAYER, "vorn:SCALERANK", value, LAYER + ".7")))
                    label = (extended, version, value)
                    edits.check_answer(label, r, version, True, ("32-bit whole number",))
                    assert cluster.psql(column, DATABASE) == before, label


def lock(cluster, lock_id, cid, fid):
    cluster.psql('INSERT INTO ostrel_row_locks ("LockID", "ObjectClassID", "RowID", "IssueDate", '
                 '"ExpirationDate") VALUES (\'%s\', %d, %d, '
                 "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'), "
                 "to_char(now() AT TIME ZONE 'UTC' + interval '1 hour', "
                 "'YYYY-MM-DD HH24:MI:SS.MS'))" % (lock_id, cid, fid), DATABASE)


def locks_of(cluster, lock_id):
    return int(cluster.psql('SELECT COUNT(*) FROM ostrel_row_locks WHERE "LockID" = \'%s\''
                            % lock_id, DATABASE))


def check_shared_locks(a, b, cluster):
    """The row-locks table lives in the database: a lock guards its features through either
    host, and its holder's Transaction through the other host releases it."""
    r = a.wfs("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=vorn:%s&MAXFEATURES=1"
              % LAYER)
    cid = int(ET.fromstring(r.body).find(".//{%s}%s" % (filters.APP_NS, LAYER)).get(
        "{http://www.opengis.net/gml}id").split("__")[0][1:])
    lock(cluster, "held-through-db", cid, 200)
    before = name_of(cluster, 200)
    for server in (a, b):
        root = transactions.post(server, transactions.transaction(
            "1.1.0", [transactions.update("1.1.0", "F%d__200" % cid, "stolen")]))
        transactions.assert_exception(root, "lock")
        assert name_of(cluster, 200) == before
    root = transactions.post(b, transactions.transaction(
        "1.1.0", [transactions.update("1.1.0", "F%d__200" % cid, "by the holder")],
        "held-through-db"))
    transactions.assert_response(root, updated=1)
    assert name_of(cluster, 200) == "by the holder"
    assert locks_of(cluster, "held-through-db") == 0


def check_getfeature_with_lock(a, b, cluster):
    """16 clients over both hosts lock the same features at once with GetFeatureWithLock: each
    feature is locked once overall, by a lock some answer names."""
    body = ('<wfs:GetFeatureWithLock service="WFS" version="1.1.0" expiry="5" '
            'xmlns:wfs="http://www.opengis.net/wfs" xmlns:ogc="http://www.opengis.net/ogc" '
            'xmlns:vorn="%s"><wfs:Query typeName="vorn:%s"><ogc:Filter><ogc:PropertyIsLessThan>'
            '<ogc:PropertyName>fid</ogc:PropertyName><ogc:Literal>40</ogc:Literal>'
            '</ogc:PropertyIsLessThan></ogc:Filter></wfs:Query></wfs:GetFeatureWithLock>'
            % (filters.APP_NS, LAYER))
    answers = []
    guard = threading.Lock()

    def client(server):
        try:
            r = server.post(body, timeout=120)
        except Exception as e:  # noqa: BLE001 - reported below
            r = e
        with guard:
            answers.append(r)

    threads = [threading.Thread(target=client, args=((a, b)[i % 2],)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(150)
        assert not t.is_alive(), "a GetFeatureWithLock did not end"
    lock_ids = set()
    collections = filters.Collections(a)  # holds the schema file
    schema = collections.schema("1.1.0")
    assert len(answers) == len(threads), len(answers)
    for r in answers:
        assert not isinstance(r, Exception), r
        root = ET.fromstring(r.body)
        if root.tag.endswith("FeatureCollection"):
            harness.assert_valid_xml(r, "--app-schema", "%s=%s" % (filters.APP_NS, schema))
            assert root.get("lockId"), r.text()[:800]
            lock_ids.add(root.get("lockId"))
        else:
            harness.assert_valid_xml(r)
            assert root.tag.endswith("ExceptionReport"), r.text()[:800]
            assert_no_password(r.text())
    assert lock_ids, [r.text()[:300] for r in answers]
    rows = cluster.psql('SELECT "ObjectClassID", "RowID" FROM ostrel_row_locks WHERE "LockID" '
                        "IN (%s)" % ", ".join("'%s'" % i for i in lock_ids), DATABASE).split()
    assert len(rows) == len(set(rows)) == 39, (len(rows), len(set(rows)))


def check_locked_table(cluster, config):
    """A table another session holds locked: a read is cancelled at the request's time limit,
    answered as the server's fault to retry (503) on both engines, and served once the lock
    goes. The lock is held until the answer is in, so no answer can come from waiting it out."""
    query = "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:%s&COUNT=2" % LAYER
    for extended in ("false", "true"):
        sets = {"ExtendedWfs": extended, "requestTimeLimitSeconds": "2"}
        with harness.Server(config=config, workers=1, sets=sets) as server:
            holder = subprocess.Popen(
                cluster.as_user + ["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                                   cluster.folder, "-p", str(cluster.port), "-U", "postgres",
                                   "-d", DATABASE],
                cwd=cluster.folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, text=True)
            try:
                holder.stdin.write("BEGIN;\nLOCK TABLE %s IN ACCESS EXCLUSIVE MODE;\n"
                                   "SELECT 'locked';\n" % LAYER)
                holder.stdin.flush()
                assert holder.stdout.readline().strip() == "locked", holder.stderr.read()
                r = server.wfs(query, timeout=60)
            finally:
                holder.stdin.write("COMMIT;\n")
                holder.stdin.close()
                holder.wait(60)
            assert r.status == 503, (extended, r.status, r.text()[:1500])
            harness.assert_valid_xml(r)
            assert b"ExceptionReport" in r.body, r.text()[:1500]
            assert_no_password(r.text())
            r = server.wfs(query)
            assert r.status == 200 and b"FeatureCollection" in r.body, r.text()[:1500]
            assert_no_password(server.output())


def check_database_outage(server, cluster, workers):
    query = "SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=vorn:%s&MAXFEATURES=3" % LAYER
    reads = [query,
             "SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:%s&COUNT=2" % LAYER,
             "SERVICE=WFS&VERSION=1.0.0&REQUEST=GetFeature&TYPENAME=vorn:%s&MAXFEATURES=1"
             % LAYER]

    def all_workers(send):
        # More requests at once than workers: every worker's connection serves one.
        with ThreadPoolExecutor(max_workers=workers * 2) as pool:
            return list(pool.map(lambda i: send(reads[i % len(reads)]), range(workers * 3)))

    for r in all_workers(server.wfs):
        assert r.status == 200, r.text()[:1500]
    cluster.stop()
    try:
        started = time.monotonic()
        answers = all_workers(lambda q: server.wfs(q, timeout=90))
        assert time.monotonic() - started < 60, "the request hung with the database down"
        # The database is the server's: 503, a retry may help, and the report says what failed.
        for r in answers:
            assert r.status == 503, (r.status, r.text()[:1500])
            assert b"ExceptionReport" in r.body, r.text()[:1500]
            assert "database" in r.text(), r.text()[:1500]
            harness.assert_valid_xml(r)
            assert_no_password(r.text())
    finally:
        cluster.start()
    # The restart is not seen: the first request of every worker reconnects and succeeds.
    for r in all_workers(server.wfs):
        assert r.status == 200 and b"FeatureCollection" in r.body, r.text()[:1500]
    assert server.healthy(), server.output()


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
                check_wfs2_filters(server, folder)
                log += server.output()
            cluster.load_events(folder)
            events = config_file(folder, cluster, "events.json", database=EVENTS_DATABASE)
            for sets in ({}, {"ExtendedWfs": "true"}):
                with harness.Server(config=events, workers=2, sets=sets) as server:
                    date_cases.check_date_table(server)
            # Field names that are SQL keywords, or hold a blank or a quote, on both engines.
            cluster.load_file(published.keyword_source(folder))
            for extended in (False, True):
                sets = {"ExtendedWfs": "true"} if extended else {}
                with harness.Server(config=config, workers=1, sets=sets) as server:
                    published.check_keywords(server, extended, folder)
                    log += server.output()
            assert_no_password(log)
            check_integer_range(config, cluster)
            check_locked_table(cluster, config)
            sets = {"EnableTransactions": "true"}
            with harness.Server(config=config, workers=4, sets=sets) as a, \
                    harness.Server(config=config, workers=4, sets=sets) as b:
                check_two_hosts(a, b, cluster)
                check_shared_locks(a, b, cluster)
                check_getfeature_with_lock(a, b, cluster)
                check_database_outage(a, cluster, 4)
                assert_no_password(a.output(), b.output())
    finally:
        cluster.close()


if __name__ == "__main__":
    harness.run(test_postgis)
