"""The host serves the natural-earth data: health, status, content type, exception reports."""

import harness


def test():
    harness.require_service_class()
    with harness.Server(workers=2) as server:
        assert server.healthy()
        r = server.wfs("SERVICE=WFS&VERSION=2.0.0&REQUEST=NoSuchOperation")
        assert r.status in (200, 400), "status %d" % r.status
        assert "xml" in r.content_type, r.content_type
        harness.assert_valid_xml(r)
        r = server.post("this is no XML")
        assert "xml" in r.content_type, r.content_type
        harness.assert_valid_xml(r)
        assert server.get("/nothing-here").status == 404
        assert server.healthy(), server.output()


if __name__ == "__main__":
    harness.run(test)
