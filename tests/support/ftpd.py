"""A small FTP server for the tests: serves one folder to one user on
127.0.0.1, with write permission and active mode, and logs every command.

Usage: /usr/bin/python3 ftpd.py CONFIG

CONFIG is a JSON file (kept private, it holds the password) with the keys
root, user, password, port and log. The server runs until it is terminated.
"""

import json
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cfg = json.load(f)

    # DEBUG makes the handler log each command ("<- CMD arg"), with the
    # password masked; one "FTP session opened" line per control connection.
    log = logging.getLogger("pyftpdlib")
    log.setLevel(logging.DEBUG)
    handler = logging.FileHandler(cfg["log"], encoding="utf-8")
    handler.setFormatter(logging.Formatter("%(message)s"))
    log.addHandler(handler)
    log.propagate = False

    authorizer = DummyAuthorizer()
    authorizer.add_user(cfg["user"], cfg["password"], cfg["root"], perm="elradfmwMT")

    FTPHandler.authorizer = authorizer
    FTPHandler.permit_foreign_addresses = False
    FTPHandler.use_sendfile = False

    server = FTPServer(("127.0.0.1", int(cfg["port"])), FTPHandler)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
