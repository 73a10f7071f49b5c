"""The host under hostile load and input on loopback: idle and trickling clients, the time to read
a request, connection limits, the request deadline (in ring and XPath loops too) and SIGTERM
during a long request, inputs that used to cost the square of their size, kept-alive connections, large form bodies, requests over
the limits, and the temporary folder a killed run leaves."""

import contextlib
import http.client
import json
import os
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time
import urllib.parse

import harness

CAPS_20 = "SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0"
WFS2 = {"ExtendedWfs": "true"}


def raw_request(port, data, timeout=30):
    """Sends bytes on a new connection; (status, body) of the answer, or None if it was closed."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        with contextlib.suppress(ConnectionResetError):
            while True:
                b = s.recv(65536)
                if not b:
                    break
                chunks.append(b)
    reply = b"".join(chunks)
    if not reply:
        return None
    head, _, body = reply.partition(b"\r\n\r\n")
    return int(head.split(b" ", 2)[1]), body


def timed_get(port, path, timeout=10):
    t = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        c.request("GET", path)
        r = c.getresponse()
        body = r.read()
        return time.monotonic() - t, r.status, body
    finally:
        c.close()


def sockets_of(pid):
    n = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        with contextlib.suppress(OSError):
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:"):
                n += 1
    return n


def threads_of(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def assert_report(status, body, wanted_status, text, *codes):
    assert status == wanted_status, "status %d, wanted %d: %s" % (status, wanted_status, body[:500])
    harness.assert_valid_xml(body)
    assert b"ExceptionReport" in body, body[:500]
    assert text.encode() in body, "no %r in %s" % (text, body[:500])
    for code in codes:
        assert code.encode() in body, "no %r in %s" % (code, body[:500])


def assert_clean_stop(server):
    """Stops the server; a sanitizer report (a leak, say) would make its exit code nonzero."""
    server.stop()
    assert server.process.returncode == 0, "exit code %d:\n%s" % (
        server.process.returncode, server.output()[-3000:])


def check_slow_clients():
    with harness.Server(workers=4) as server:
        pid = server.process.pid
        # The start's health checks may still be closing; the listening socket stays.
        wait_for(lambda: sockets_of(pid) <= 1, 3)
        sockets_before, threads_before = sockets_of(pid), threads_of(pid)
        idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(300)]
        slow = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(100)]
        line = b"GET /wfs?" + CAPS_20.encode() + b" HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 64
        stop = threading.Event()

        def trickle():
            for i in range(len(line)):
                for s in slow:
                    with contextlib.suppress(OSError):
                        s.send(line[i:i + 1])
                if stop.wait(1.0):
                    return

        trickler = threading.Thread(target=trickle)
        trickler.start()
        latencies, failures = [], []

        def client():
            end = time.monotonic() + 6
            while time.monotonic() < end:
                try:
                    took, status, body = timed_get(server.port, "/wfs?" + CAPS_20)
                    if status != 200:
                        failures.append("status %d" % status)
                    latencies.append(took)
                except OSError as e:
                    failures.append(str(e))

        try:
            time.sleep(1.5)  # every slow client has started its request
            clients = [threading.Thread(target=client) for _ in range(8)]
            for t in clients:
                t.start()
            health = []
            for _ in range(5):
                took, status, _ = timed_get(server.port, "/healthz")
                health.append((took, status))
                time.sleep(0.5)
            for t in clients:
                t.join()
            assert not failures, failures[:5]
            assert latencies, "no normal client got an answer"
            assert max(latencies) < 1.0, "slowest answer %.2f s" % max(latencies)
            assert all(s == 200 and t < 1.0 for t, s in health), health
            # The slow clients were held, not dropped.
            assert sockets_of(pid) >= 400, sockets_of(pid)
            _, status, body = timed_get(server.port, "/wfs?" + CAPS_20)
            assert status == 200
            harness.assert_valid_xml(body)
        finally:
            stop.set()
            trickler.join()
            for s in idle + slow:
                s.close()
        assert wait_for(lambda: sockets_of(pid) <= sockets_before, 10), \
            "sockets left: %d, before %d" % (sockets_of(pid), sockets_before)
        assert threads_of(pid) <= threads_before, (threads_of(pid), threads_before)
        assert_clean_stop(server)


def check_read_time_and_connection_limits():
    sets = {"readTimeoutSeconds": "2", "maxConnectionsPerClient": "20"}
    with harness.Server(workers=1, sets=sets) as server:
        # One header byte a second: the connection ends once its two seconds are spent.
        s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        start = time.monotonic()
        closed = False
        for b in b"GET /wfs HTTP/1.1\r\nHost: x\r\nX-Pad: aaaaaaaaaaaaaaaaaaaa":
            try:
                s.send(bytes([b]))
                s.settimeout(1.0)
                if s.recv(1) == b"":
                    closed = True
                    break
            except socket.timeout:
                continue
            except OSError:
                closed = True
                break
        s.close()
        assert closed, "a trickling client kept its connection"
        assert time.monotonic() - start < 6, time.monotonic() - start

        held = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(20)]
        try:
            time.sleep(0.3)
            refused = raw_request(server.port, b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 10)
            assert refused is None, "a client past its limit was answered: %r" % (refused,)
        finally:
            for h in held:
                h.close()
        assert wait_for(lambda: server.healthy(), 5)


def long_gml_request(members):
    member = ("<gml:pointMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point>"
              "</gml:pointMember>")
    return ('<wfs:TestGMLParser service="WFS" version="2.0.0" '
            'xmlns:wfs="http://www.opengis.net/wfs/2.0" '
            'xmlns:gml="http://www.opengis.net/gml/3.2"><gml3><gml:MultiPoint>'
            + member * members + "</gml:MultiPoint></gml3></wfs:TestGMLParser>")


def check_request_deadline():
    with harness.Server(workers=1, sets=dict(WFS2, requestTimeLimitSeconds="0")) as server:
        # Enough points to keep the parser busy for some fifteen seconds in this build.
        start = time.monotonic()
        r = server.post(long_gml_request(20000), timeout=120)
        assert r.status == 200, r.text()[:500]
        per_member = (time.monotonic() - start) / 20000
    # Bounded: a body of hundreds of megabytes would mostly measure copying and parsing it.
    members = int(min(max(15 / per_member, 100000), 400000))
    body = long_gml_request(members)

    with harness.Server(workers=1, sets=dict(WFS2, requestTimeLimitSeconds="1")) as server:
        start = time.monotonic()
        r = server.post(body, timeout=120)
        took = time.monotonic() - start
        # The server's own failure, a 5xx: 503, since a later try may pass.
        assert_report(r.status, r.body, 503, "ran past its time limit", "OperationProcessingFailed")
        print("deadline of 1 s: the report came after %.1f s (%d points)" % (took, members))
        assert took < 11, "the report came after %.1f s" % took
        # The only worker is free again.
        r = server.wfs(CAPS_20, timeout=30)
        assert r.status == 200, r.status
        harness.assert_valid_xml(r)

    with harness.Server(workers=1, sets=dict(WFS2, requestTimeLimitSeconds="0")) as server:
        answer = {}

        def send():
            with contextlib.suppress(Exception):
                answer["r"] = server.post(body, timeout=120)

        t = threading.Thread(target=send)
        t.start()
        time.sleep(3)  # the request is being parsed
        running = t.is_alive()
        start = time.monotonic()
        server.process.send_signal(signal.SIGTERM)
        try:
            rc = server.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            raise AssertionError("SIGTERM did not stop the server within 5 s")
        took = time.monotonic() - start
        output = server.output()
        assert "ERROR: AddressSanitizer" not in output and "runtime error" not in output, output
        # A request that checks its deadline ends at once (exit code 0); one caught in a step
        # that does not check is cut short by the stop's own time limit (exit code 1).
        assert rc == 0 or (rc == 1 and "did not end within" in output), \
            "exit code %d:\n%s" % (rc, output[-3000:])
        print("SIGTERM %s the request: stopped in %.1f s, exit code %d"
              % ("during" if running else "after", took, rc))
        t.join(10)


def best_time(send, runs=2):
    best = None
    for _ in range(runs):
        start = time.monotonic()
        result = send()
        took = time.monotonic() - start
        best = took if best is None else min(best, took)
    return best, result


def attributes_request(count):
    attrs = " ".join('a%d="v"' % i for i in range(count))
    return ('<wfs:GetCapabilities xmlns:wfs="http://www.opengis.net/wfs/2.0" service="WFS" '
            'version="2.0.0" %s/>' % attrs)


def holes_request(count):
    side = 1
    while side * side < count:
        side += 1
    rings = []
    for k in range(count):
        x, y = (k % side) * 3 + 1, (k // side) * 3 + 1
        rings.append("<gml:interior><gml:LinearRing><gml:posList>%d %d %d %d %d %d %d %d"
                     "</gml:posList></gml:LinearRing></gml:interior>"
                     % (x, y, x + 1, y, x + 1, y + 1, x, y))
    w = side * 3 + 1
    return ('<wfs:TestGMLParser service="WFS" version="2.0.0" '
            'xmlns:wfs="http://www.opengis.net/wfs/2.0" '
            'xmlns:gml="http://www.opengis.net/gml/3.2"><gml3><gml:Polygon><gml:exterior>'
            '<gml:LinearRing><gml:posList>0 0 %d 0 %d %d 0 %d 0 0</gml:posList></gml:LinearRing>'
            '</gml:exterior>%s</gml:Polygon></gml3></wfs:TestGMLParser>'
            % (w, w, w, w, "".join(rings)))


def check_linear_inputs():
    # Both roads refuse the element in the form of their version.
    for sets, status, code in (({}, 400, "InvalidParameterValue"),
                               (WFS2, 400, "OperationParsingFailed")):
        with harness.Server(workers=1, sets=sets) as server:
            # An element with as many attributes as a request may have is read as usual.
            r = server.post(attributes_request(1000))
            assert r.status == 200, r.text()[:500]
            harness.assert_valid_xml(r)
            small, r = best_time(lambda: server.post(attributes_request(4000)))
            assert_report(r.status, r.body, status, "more than 1024 attributes", code)
            large, r = best_time(lambda: server.post(attributes_request(40000)))
            assert_report(r.status, r.body, status, "more than 1024 attributes", code)
            print("attributes: 4000 in %.3f s, 40000 in %.3f s" % (small, large))
            assert large < 30 * small, "10x the attributes cost %.0fx the time" % (large / small)

    with harness.Server(workers=1, sets=WFS2) as server:
        small, r = best_time(lambda: server.post(holes_request(2000), timeout=120))
        assert r.status == 200 and r.text().count("interior:") == 2000, r.text()[:500]
        large, r = best_time(lambda: server.post(holes_request(20000), timeout=120))
        assert r.status == 200 and r.text().count("interior:") == 20000, r.text()[:500]
        print("holes: 2000 in %.3f s, 20000 in %.3f s" % (small, large))
        assert large < 30 * small, "10x the holes cost %.0fx the time" % (large / small)
        # Long thin holes side by side: each spans the polygon one way, none holds another.
        small, r = best_time(lambda: server.post(strips_request(2000), timeout=120))
        assert r.status == 200 and r.text().count("interior:") == 2000, r.text()[:500]
        large, r = best_time(lambda: server.post(strips_request(20000), timeout=120))
        assert r.status == 200 and r.text().count("interior:") == 20000, r.text()[:500]
        print("strips: 2000 in %.3f s, 20000 in %.3f s" % (small, large))
        assert large < 30 * small, "10x the strips cost %.0fx the time" % (large / small)


def rings_request(rings, side):
    """A TestGMLParser polygon of the given interior rings (coordinate quadruples of their boxes)
    inside an exterior of the given side."""
    interiors = "".join(
        "<gml:interior><gml:LinearRing><gml:posList>%d %d %d %d %d %d %d %d %d %d"
        "</gml:posList></gml:LinearRing></gml:interior>"
        % (x0, y0, x1, y0, x1, y1, x0, y1, x0, y0) for x0, y0, x1, y1 in rings)
    return ('<wfs:TestGMLParser service="WFS" version="2.0.0" '
            'xmlns:wfs="http://www.opengis.net/wfs/2.0" '
            'xmlns:gml="http://www.opengis.net/gml/3.2"><gml3><gml:Polygon><gml:exterior>'
            '<gml:LinearRing><gml:posList>0 0 %d 0 %d %d 0 %d 0 0</gml:posList></gml:LinearRing>'
            '</gml:exterior>%s</gml:Polygon></gml3></wfs:TestGMLParser>'
            % (side, side, side, side, interiors))


def strips_request(count):
    return rings_request([(1, 2 * k + 1, 9, 2 * k + 2) for k in range(count)], 2 * count + 2)


def property_value(reference):
    return ("SERVICE=WFS&VERSION=2.0.0&REQUEST=GetPropertyValue&TYPENAMES=vorn:countries"
            "&VALUEREFERENCE=" + urllib.parse.quote(reference))


def check_deadline_in_loops():
    count = 20000
    # Holes inside holes: every ring is held by all the rings around it, a square of work.
    nested = rings_request([(k, k, 2 * count + 2 - k, 2 * count + 2 - k)
                            for k in range(1, count + 1)], 2 * count + 2)
    cubic = "//*[count(//*[count(//*)>0])>0]"
    with harness.Server(workers=1, sets=dict(WFS2, requestTimeLimitSeconds="0")) as server:
        start = time.monotonic()
        r = server.wfs(property_value(cubic), timeout=120)
        unlimited = time.monotonic() - start
        assert_report(r.status, r.body, 400, "Can't execute XPath.", "InvalidParameterValue")
    with harness.Server(workers=1, sets=dict(WFS2, requestTimeLimitSeconds="2")) as server:
        def next_one_served():
            r = server.wfs(CAPS_20, timeout=30)
            assert r.status == 200, r.status
            harness.assert_valid_xml(r)

        start = time.monotonic()
        r = server.post(nested, timeout=120)
        took = time.monotonic() - start
        print("nested rings with a 2 s limit: %d after %.1f s" % (r.status, took))
        assert_report(r.status, r.body, 503, "ran past its time limit", "OperationProcessingFailed")
        assert took < 20, "the report came after %.1f s" % took
        next_one_served()

        # An ordinary reference is not cut short by the time it may take.
        r = server.wfs(property_value("//vorn:NAME"), timeout=30)
        assert r.status == 200 and r.body.count(b"<wfs:member>") > 100, r.text()[:500]
        harness.assert_valid_xml(r)
        start = time.monotonic()
        r = server.wfs(property_value(cubic), timeout=120)
        took = time.monotonic() - start
        print("cubic XPath: a report after %.1f s without a limit, %d after %.1f s with 2 s"
              % (unlimited, r.status, took))
        if r.status == 400:
            assert_report(r.status, r.body, 400, "Can't execute XPath.", "InvalidParameterValue")
        else:
            assert_report(r.status, r.body, 503, "ran past its time limit",
                          "OperationProcessingFailed")
        # The budget shrinks with the time the request has, so the evaluation ends well within
        # the limit rather than when its fixed bound of operations runs out (a ratio, since the
        # machine may be busy).
        assert took < 0.6 * unlimited and took < 10, \
            "the report came after %.1f s (%.1f s without a limit)" % (took, unlimited)
        next_one_served()


def check_keep_alive():
    with harness.Server(workers=2) as server:
        c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
        kept, fresh = [], []
        # Taken in turns, so that a load on the machine weighs on both figures alike.
        for i in range(200):
            start = time.monotonic()
            c.request("GET", "/wfs?" + CAPS_20)
            r = c.getresponse()
            body = r.read()
            kept.append(time.monotonic() - start)
            assert r.status == 200
            # http.client opens a new connection unasked when the server closes one.
            assert (r.getheader("Connection") or "").lower() != "close", i
            if i == 0:
                sock = c.sock
            assert c.sock is sock, "request %d came on a new connection" % i
            if i % 5 == 0:
                took, status, _ = timed_get(server.port, "/wfs?" + CAPS_20)
                fresh.append(took)
        c.close()
        harness.assert_valid_xml(body)
        kept_ms, fresh_ms = statistics.median(kept) * 1000, statistics.median(fresh) * 1000
        print("GetCapabilities median: %.1f ms kept alive, %.1f ms on new connections"
              % (kept_ms, fresh_ms))
        # A stalled answer waits for the client's delayed acknowledgement (40 ms) on every
        # request of the connection; the service's own time, which a sanitizer build multiplies,
        # is in both figures.
        assert kept_ms < max(5.0, fresh_ms + 20.0), (kept_ms, fresh_ms)


def check_forms_and_limits():
    pad = "&PAD=" + "x" * 100 * 1024
    form = "application/x-www-form-urlencoded"
    with harness.Server(workers=2) as server:
        for query in (CAPS_20,
                      "SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=2.0.0&TYPENAMES=vorn:ports",
                      "SERVICE=WFS&REQUEST=GetCapabilities&VERSION=1.1.0"):
            got = server.wfs(query)
            posted = server.post(query + pad, content_type=form)
            assert got.status == 200, (query, got.status, got.text()[:300])
            assert posted.status == got.status, (query, posted.status, posted.text()[:300])
            assert posted.body == got.body, "%s: the form answer differs" % query
            harness.assert_valid_xml(posted)

        # Over the limits: the status clients have always had, with a report in the version's
        # form as its body.
        for version, code in (("1.1.0", "NoApplicableCode"), ("2.0.0", "OperationProcessingFailed")):
            long_line = "/wfs?SERVICE=WFS&VERSION=%s&REQUEST=GetCapabilities&X=%s" % (
                version, "y" * 9000)
            status, body = raw_request(server.port, ("GET %s HTTP/1.1\r\nHost: x\r\n\r\n"
                                                     % long_line).encode())
            assert_report(status, body, 414, "request line is too long", code)
        status, body = raw_request(server.port, ("GET /wfs?SERVICE=WFS&VERSION=1.0.0 HTTP/1.1\r\n"
                                                 "Host: x\r\nX-Big: %s\r\n\r\n" % ("z" * 9000)).encode())
        assert_report(status, body, 400, "header is too long")
        assert b"ServiceExceptionReport" in body
        status, body = raw_request(server.port, b"POST /wfs HTTP/1.1\r\nHost: x\r\n"
                                   b"Content-Type: text/xml\r\nContent-Length: 300000000\r\n\r\n")
        assert_report(status, body, 413, "body is too large")
        # Thousands of parameters: within the line's limit they are served, past it refused,
        # and either at once (the library once ran out of room splitting them, and waited).
        many = [("/wfs?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities&" + "a&" * 4000, 200)]
        many += [("/wfs?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities&"
                  + "&".join("p%d=1" % i for i in range(n)), 414) for n in (2000, 20000)]
        many.append(("/wfs?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities&" + "a&" * 200000,
                     414))
        for target, wanted in many:
            started = time.monotonic()
            answer = raw_request(server.port, ("GET %s HTTP/1.1\r\nHost: x\r\n"
                                               "Connection: close\r\n\r\n" % target).encode(),
                                 timeout=20)
            assert answer and answer[0] == wanted, (len(target), answer and answer[0])
            assert time.monotonic() - started < 5, "%d bytes answered late" % len(target)
        # SORTBY goes into each type name's query: 340 KB of form would make a document of
        # gigabytes.
        squared = ("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=%s&SORTBY=%s"
                   % (",".join(["vorn:places"] * 20000), ",".join(["name"] * 20000)))
        posted = server.post(squared, content_type=form, timeout=120)
        assert posted.status == 400, (posted.status, posted.text()[:300])
        assert "too large to be read" in posted.text(), posted.text()[:300]
        harness.assert_valid_xml(posted)
        assert server.healthy()
        assert_clean_stop(server)


def check_answer_size_bound():
    """An answer past maxAnswerMegabytes ends with the version's report on both engines and
    leaves no file in the output folder; the worker serves the next request."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out")
        os.mkdir(out)
        config = os.path.join(folder, "bound.json")
        with open(config, "w") as f:
            json.dump({"data": harness.NATURAL_EARTH, "outputDir": out, "maxAnswerMegabytes": 1,
                       "properties": {"MemoryBufferSize": 64}}, f)
        big = ("SERVICE=WFS&VERSION=%s&REQUEST=GetFeature&TYPENAME=vorn:countries,vorn:ports,"
               "vorn:airports")
        for sets in ({}, WFS2):
            with harness.Server(config=config, workers=1, sets=sets) as server:
                for version in ("1.0.0", "1.1.0", "2.0.0"):
                    r = server.wfs(big % version, timeout=120)
                    # What the request asked for is too large: its fault, on both engines.
                    assert r.status == 400, (sets, version, r.status, r.text()[:500])
                    assert "ExceptionReport" in r.text(), r.text()[:500]
                    assert "larger than this server gives (1 MB)" in r.text(), r.text()[:500]
                    assert "FeatureCollection" not in r.text()
                    harness.assert_valid_xml(r)
                    assert os.listdir(out) == [], os.listdir(out)
                # Below the bound the answer spills into a file, and is served whole.
                r = server.wfs("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=vorn:countries")
                assert r.status == 200 and r.body.rstrip().endswith(b"FeatureCollection>"), \
                    r.text()[-300:]
                assert wait_for(lambda: os.listdir(out) == [], 10), os.listdir(out)


def check_killed_run_folder():
    with tempfile.TemporaryDirectory(prefix="ostrel-e2e-tmp-") as tmp:
        env = {"TMPDIR": tmp}

        def folders():
            return sorted(n for n in os.listdir(tmp) if n.startswith("ostrel-output-"))

        killed = harness.Server(workers=1, env=env).start()
        first = folders()
        assert len(first) == 1, first
        killed.process.kill()
        killed.process.wait()
        killed.stop()
        assert folders() == first, "the killed run's folder is already gone"

        with harness.Server(workers=1, env=env) as again:
            now = folders()
            assert first[0] not in now, "the killed run's folder is still there: %s" % now
            assert len(now) == 1, now
            # A running server's folder is its own: a second one leaves it alone.
            with harness.Server(workers=1, env=env):
                both = folders()
                assert now[0] in both and len(both) == 2, both
            assert again.healthy()
        assert folders() == [], folders()


def test():
    harness.require_service_class()
    check_slow_clients()
    check_read_time_and_connection_limits()
    check_request_deadline()
    check_linear_inputs()
    check_deadline_in_loops()
    check_keep_alive()
    check_forms_and_limits()
    check_answer_size_bound()
    check_killed_run_folder()


if __name__ == "__main__":
    harness.run(test)
