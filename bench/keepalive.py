"""Driver of `make bench-keepalive`; prints its figures, and its ratio line last."""

import http.client
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
import test_host_hardening as inputs  # noqa: E402

CAPS = "/wfs?" + inputs.CAPS_20


def median_ms(times):
    return statistics.median(times) * 1000


def kept_alive(port, n):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    times = []
    for _ in range(n):
        start = time.monotonic()
        c.request("GET", CAPS)
        c.getresponse().read()
        times.append(time.monotonic() - start)
        # http.client reconnects unasked when the server closes: that would time new connections.
        if not times[1:]:
            sock = c.sock
        elif c.sock is not sock:
            sys.exit("bench-keepalive: the server closed the kept-alive connection")
    c.close()
    return times


def growth(server, make, small, large):
    def best(body):
        return inputs.best_time(lambda: server.post(body, timeout=300), runs=3)[0]
    return best(make(small)), best(make(large))


def main():
    with harness.Server(workers=2) as server:
        kept_alive(server.port, 20)  # warm up
        kept = median_ms(kept_alive(server.port, 500))
        fresh = median_ms([inputs.timed_get(server.port, CAPS)[0] for _ in range(200)])
        a_small, a_large = growth(server, inputs.attributes_request, 4000, 40000)
    with harness.Server(workers=1, sets=inputs.WFS2) as server:
        h_small, h_large = growth(server, inputs.holes_request, 2000, 20000)
    print("GetCapabilities on one kept-alive connection: median %.2f ms (500 requests)" % kept)
    print("GetCapabilities on a new connection each: median %.2f ms (200 requests)" % fresh)
    print("element with 4000 / 40000 attributes: %.3f s / %.3f s, ratio %.1f"
          % (a_small, a_large, a_large / a_small))
    print("polygon with 2000 / 20000 holes: %.3f s / %.3f s, ratio %.1f"
          % (h_small, h_large, h_large / h_small))
    print("kept-alive / new-connection median ratio: %.2f" % (kept / fresh))


if __name__ == "__main__":
    main()
