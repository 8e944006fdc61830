"""A small FTP server for the tests: serves one folder to one user on
127.0.0.1, with write permission and active mode, and logs every command.

Usage: /usr/bin/python3 ftpd.py CONFIG

CONFIG is a JSON file (kept private, it holds the password) with the keys
root, user, password, port (0: the kernel's choice), log and login (a
folder under root, given as
"/a/b", that is made current right after login; "/" for root itself), and
optionally break_first_upload: the first upload is cut off with "426" once
its first data have been written, as when a line drops in the middle of a
transfer; certificate and key (PEM files): when certificate is not empty,
the server speaks explicit FTP over TLS and requires it for logins and
data; with stall_tls_handshake it agrees to AUTH TLS and then never answers
the client's handshake; with old_tls_only it offers only TLS 1.0 and 1.1;
misbehave, a comma-separated list of ways to misbehave:
  stall          RETR opens the transfer and never sends a byte;
  trickle        every transfer moves 200 bytes a second;
  empty_first    the first upload is answered 226 and nothing is kept;
  cut_first      the first upload is answered 226 and only its first 111
                 bytes are kept (half of a shorter file);
  no_size        SIZE is an unknown command;
  hide_zip       the listings leave out every file ending in ".zip", as a
                 listing that came back short;
and cut_after_change N (0: never): the server makes its Nth change (an
upload, rename, delete or new folder) and then drops the client's control
connection without the change's reply, as when the client dies at that very
moment; later connections are served as usual.
The server runs until it is terminated.
"""

import json
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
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

    login = cfg.get("login", "/")

    base = FTPHandler
    if cfg.get("certificate"):
        from pyftpdlib.handlers import TLS_FTPHandler

        from pyftpdlib.handlers import TLS_DTPHandler

        class HandshakingDTPHandler(TLS_DTPHandler):
            # A data channel that is not receiving yet closes itself when it
            # turns readable; a client that starts its TLS handshake on the
            # data connection before the transfer command (libcurl does)
            # must get it finished instead.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        base = TLS_FTPHandler
        base.dtp_handler = HandshakingDTPHandler
        base.certfile = cfg["certificate"]
        base.keyfile = cfg["key"]
        base.tls_control_required = True
        base.tls_data_required = True
        if cfg.get("old_tls_only"):
            from OpenSSL import SSL

            # Only TLS 1.0 and 1.1, as an outdated server offers.
            context = SSL.Context(SSL.TLS_METHOD)
            context.set_min_proto_version(SSL.TLS1_VERSION)
            context.set_max_proto_version(SSL.TLS1_1_VERSION)
            context.use_certificate_chain_file(cfg["certificate"])
            context.use_privatekey_file(cfg["key"])
            base.ssl_context = context

    stalled = []
    misbehave = set(filter(None, cfg.get("misbehave", "").split(",")))
    uploads = [0]
    cut_after_change = int(cfg.get("cut_after_change", 0))
    changes = [0]
    changing = {"STOR", "APPE", "STOU", "RNTO", "DELE", "MKD", "RMD"}

    class Handler(base):
        _changing = False
        _cut = False

        def pre_process_command(self, line, cmd, arg):
            self._changing = cmd in changing
            super().pre_process_command(line, cmd, arg)

        def respond(self, resp, logfun=log.debug):
            if self._cut:
                return
            if self._changing and resp[:1] in "2345":
                self._changing = False
                if resp[:1] == "2" and cut_after_change > 0:
                    changes[0] += 1
                    if changes[0] == cut_after_change:
                        # The change is made; its reply never leaves. The
                        # connection goes once the command is done with.
                        self._cut = True
                        self.log("cut after change %d" % changes[0])
                        self.ioloop.call_later(0, self.close, _errback=self.handle_error)
                        return
            super().respond(resp, logfun)

        def ftp_AUTH(self, line):
            if not cfg.get("stall_tls_handshake"):
                return super().ftp_AUTH(line)
            # The reply goes out at once; then the connection is no longer
            # read, and kept open (a reference stays) until the server ends.
            self.respond("234 AUTH TLS successful.")
            self.del_channel()
            stalled.append(self)

        def on_login(self, username):
            # The client then finds itself in a folder below the root, as on
            # servers that put users in their home folder.
            self.fs.cwd = login

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if "stall" in misbehave and cmd == "RETR":
                self.respond("125 Data connection already open. Transfer starting.")
                return
            super().push_dtp_data(data, isproducer, file, cmd)

        def on_file_received(self, file):
            # The 226 is on its way already; the next command sees the result.
            uploads[0] += 1
            if uploads[0] == 1 and "empty_first" in misbehave:
                os.remove(file)
            if uploads[0] == 1 and "cut_first" in misbehave:
                os.truncate(file, min(111, os.path.getsize(file) // 2))

    class BreakingDTPHandler(DTPHandler):
        broken = False

        def handle_read(self):
            super().handle_read()
            if self.receive and self.tot_bytes_received > 0 and not BreakingDTPHandler.broken:
                BreakingDTPHandler.broken = True
                self._resp = ("426 Connection closed; transfer aborted.", log.debug)
                self.close()

        # The base class binds its own reader to the event name.
        handle_read_event = handle_read

    if cfg.get("break_first_upload"):
        Handler.dtp_handler = BreakingDTPHandler
    if "trickle" in misbehave:
        class TricklingDTPHandler(ThrottledDTPHandler):
            read_limit = 200
            write_limit = 200

        Handler.dtp_handler = TricklingDTPHandler
    if "hide_zip" in misbehave:
        class ShortListingFS(Handler.abstracted_fs):
            def listdir(self, path):
                return [n for n in super().listdir(path) if not n.endswith(".zip")]

        Handler.abstracted_fs = ShortListingFS
    if "no_size" in misbehave:
        Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k != "SIZE"}
    Handler.authorizer = authorizer
    # A refused login is answered at once; the tests try several.
    Handler.auth_failed_timeout = 0.05
    Handler.permit_foreign_addresses = False
    Handler.use_sendfile = False

    server = FTPServer(("127.0.0.1", int(cfg["port"])), Handler)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
