#!/usr/bin/env python3
"""A throwaway CA and a server certificate signed by it, made with openssl,
for tests that run an HTTPS peer on this machine.

As a tool: test_ca.py FOLDER [HOST...] writes ca.pem, server.pem and
server.key into FOLDER (hosts: localhost and 127.0.0.1 when none given).
"""

import ipaddress
import subprocess
import sys
from collections import namedtuple
from pathlib import Path

DEFAULT_HOSTS = ("localhost", "127.0.0.1")

TestCa = namedtuple("TestCa", "ca_file server_cert server_key")


def _run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _subject_alt_name(host):
    try:
        ipaddress.ip_address(host)
        return "IP:" + host
    except ValueError:
        return "DNS:" + host


def make_test_ca(folder, hosts=DEFAULT_HOSTS, ca_file=None):
    """Writes the CA (to `ca_file`, by default FOLDER/ca.pem) and a server
    certificate for `hosts` into `folder`; answers the three paths."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    hosts = list(hosts)
    ca_file = Path(ca_file) if ca_file else folder / "ca.pem"
    ca_file.parent.mkdir(parents=True, exist_ok=True)
    ca_key = folder / "ca.key"
    server_key, server_csr, server_cert = folder / "server.key", folder / "server.csr", folder / "server.pem"
    ext = folder / "server.ext"
    ext.write_text(
        "subjectAltName=" + ",".join(_subject_alt_name(h) for h in hosts) + "\n"
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _run(["openssl", "req", "-x509", *ec, "-keyout", str(ca_key), "-out", str(ca_file), "-days", "2",
          "-subj", "/CN=Quorvanta test CA",
          "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    _run(["openssl", "req", *ec, "-keyout", str(server_key), "-out", str(server_csr), "-subj", "/CN=" + hosts[0]])
    _run(["openssl", "x509", "-req", "-in", str(server_csr), "-CA", str(ca_file), "-CAkey", str(ca_key),
          "-CAcreateserial", "-out", str(server_cert), "-days", "2", "-extfile", str(ext)])
    return TestCa(ca_file, server_cert, server_key)


def main(argv):
    if len(argv) < 2:
        print("usage: test_ca.py FOLDER [HOST...]", file=sys.stderr)
        return 2
    try:
        make_test_ca(argv[1], argv[2:] or DEFAULT_HOSTS)
    except (OSError, subprocess.CalledProcessError) as error:
        print("test_ca.py: " + str(error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
