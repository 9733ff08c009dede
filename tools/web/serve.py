#!/usr/bin/env python3
"""Serves a browser build (tools/web.sh's build-web/) on the loopback interface only.

  serve.py --port PORT --root DIR [--config-docstore URL]

Only the page's own files, at the top of DIR, are served (never its subfolders, which hold the
CMake tree). Files are sent with the right types (application/wasm lets the browser compile while
it downloads) and gzip-compressed when the browser accepts it, as a web host would send them.
With --config-docstore, config.json names that leaderboard server for the page."""
import argparse
import gzip
import http.server
import json
import os
import sys

TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
    '.data': 'application/octet-stream', '.webmanifest': 'application/manifest+json', '.png': 'image/png',
    '.json': 'application/json',
}


def make_handler(root, config):
    gz_cache = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def log_message(self, fmt, *args):
            pass

        def do_GET(self):
            self.answer(send_body=True)

        def do_HEAD(self):
            self.answer(send_body=False)

        def answer(self, send_body):
            name = self.path.split('?', 1)[0].split('#', 1)[0].lstrip('/') or 'index.html'
            if name == 'config.json' and config is not None:
                body, ctype = json.dumps(config).encode(), TYPES['.json']
            else:
                ext = os.path.splitext(name)[1]
                path = os.path.join(root, name)
                if '/' in name or '\\' in name or name.startswith('.') or ext not in TYPES or not os.path.isfile(path):
                    return self.fail(404, 'Not found')
                with open(path, 'rb') as f:
                    body = f.read()
                ctype = TYPES[ext]
            headers = {'Content-Type': ctype, 'Cache-Control': 'no-cache'}
            if 'gzip' in self.headers.get('Accept-Encoding', '') and len(body) > 1024:
                key = (name, len(body), hash(body))
                if key not in gz_cache:
                    gz_cache[key] = gzip.compress(body, 6)
                body = gz_cache[key]
                headers['Content-Encoding'] = 'gzip'
            headers['Content-Length'] = str(len(body))
            self.send_response(200)
            for k, v in headers.items():
                self.send_header(k, v)
            self.end_headers()
            if send_body:
                self.wfile.write(body)

        def fail(self, code, text):
            body = (text + '\n').encode()
            self.send_response(code)
            self.send_header('Content-Type', 'text/plain; charset=utf-8')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--port', type=int, required=True)
    ap.add_argument('--root', required=True)
    ap.add_argument('--config-docstore')
    a = ap.parse_args()
    if not 0 <= a.port <= 65535:
        sys.exit('serve.py: the port must be from 0 to 65535')
    if not os.path.isfile(os.path.join(a.root, 'index.html')):
        sys.exit('serve.py: no index.html in ' + a.root + ' (build it with tools/web.sh)')
    config = {'docstore': a.config_docstore} if a.config_docstore else None
    server = http.server.ThreadingHTTPServer(('127.0.0.1', a.port), make_handler(os.path.abspath(a.root), config))
    print('Serving %s on http://127.0.0.1:%d/' % (a.root, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
