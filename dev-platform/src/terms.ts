// The terms page the desktop app's registration form opens in the browser during development;
// the real one lives on the platform's web site.
import type { ServerResponse } from 'node:http';

const PAGE = `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>QELT Terms and Conditions (development)</title></head>
<body style="font-family: system-ui, sans-serif; max-width: 40rem; margin: 3rem auto; line-height: 1.5">
<h1>Terms and Conditions</h1>
<p>This is the local development platform. The real terms are published on the QELT web site;
this page stands in for them so the registration form's link can be followed offline.</p>
</body>
</html>
`;

export function serveTerms(res: ServerResponse): void {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(PAGE) });
  res.end(PAGE);
}
