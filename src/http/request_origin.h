// Whether a browser sent a request from a page of another site. A browser
// names the page's origin ("https://chat.example:8443") in the Origin
// header of every POST it sends from a script or a form; the origin of the
// server is the host the request was sent to: its Host header, or behind
// a trusted reverse proxy the host the proxy says its client asked for
// (X-Forwarded-Host), with the scheme it says (X-Forwarded-Proto). From
// other peers those two headers are the client's own words and mean
// nothing.
//
// The two are the same origin when their host names are equal (letter case
// aside), with equal ports (a port left out is the scheme's own: 80 for
// http, 443 for https), and equal schemes where the proxy names one. A Host
// without a port (a proxy that passes its host name alone) matches the
// host name at any port: the host name is what tells one site from another.
// "Origin: null" (a sandboxed page, a file) is another origin; no Origin at
// all is none (a program, an older browser).
#pragma once

#include "http/request_parser.h"

bool FromForeignOrigin(const ParsedRequest& request, bool fromTrustedProxy);
