// A stand-in for the Local API: answers every request with the Origin the
// page sent, allowing only the desktop origin kyd://app. Prints its port.
import http from 'node:http';

const server = http.createServer((req, res) => {
  const origin = req.headers.origin ?? '';
  const headers = { 'Content-Type': 'application/json' };
  if (origin === 'kyd://app') headers['Access-Control-Allow-Origin'] = origin;
  res.writeHead(200, headers);
  res.end(JSON.stringify({ ok: true, origin, path: req.url }));
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
