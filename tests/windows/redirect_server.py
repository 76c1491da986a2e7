#!/usr/bin/env python3
"""Two loopback HTTP servers for the WinHTTP redirect checks of the Windows
probe. The first answers /baska with a redirect to the second (another
port), /ayni with a redirect to its own /yankı, and /yankı itself; the
second answers /yankı. /yankı echoes the method and the Authorization
header it got ("yok" when none). Prints the URL of the first server once
both listen, then serves until killed. Loopback only."""
import http.server
import sys
import threading


def handler(other):
    class Handler(http.server.BaseHTTPRequestHandler):
        def reply(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            if self.path == "/baska" and other:
                self.send_response(302)
                self.send_header("Location", other + "/yank%C4%B1")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if self.path == "/ayni":
                self.send_response(302)
                self.send_header("Location", "/yank%C4%B1")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = f"{self.command} {self.headers.get('Authorization') or 'yok'}".encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = do_POST = reply

        def log_message(self, *args):
            pass

    return Handler


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


second = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler(None))
serve(second)
first = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), handler(f"http://127.0.0.1:{second.server_address[1]}"))
serve(first)
print(f"http://127.0.0.1:{first.server_address[1]}/", flush=True)
threading.Event().wait()
