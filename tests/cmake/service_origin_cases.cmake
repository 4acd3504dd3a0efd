# Service origin settings, by what the build does with them; shared by the
# configure check's test and the build check's test.

# Taken: the program reads each back unchanged.
set(usable
  "https://quorvanta.example"
  "https://work.example.org"
  "https://localhost:47443"
  "https://xn--bcher-kva.example"
  "https://xn--ls8h.example"
  "https://127.0.0.1:8443"
  "https://10.0.0.1"
  "https://0.0.0.1"
  "https://a-b.c-d.example:8443"
  "https://svc.example:65535")

# Refused at configure: not the form of an origin.
set(refused
  "http://quorvanta.example"            # not https
  "quorvanta.example"                   # no scheme
  "https://"                            # no host
  "https://*.example"                   # pattern syntax in the host
  "https://quorvanta.example:*"         # pattern syntax for the port
  "https://quorvanta.example:"          # an empty port
  "https://quorvanta.example/"          # a path, even "/"
  "https://quorvanta.example/app"
  "https://quorvanta.example?x=1"
  "https://quorvanta.example#top"
  "https://user@quorvanta.example"
  "https://user:pw@quorvanta.example"
  "https://quorvanta.example:0"
  "https://quorvanta.example:08443"
  "https://quorvanta.example:65536"
  "https://quorvanta.example:123456"
  "https://-bad.example"
  "https://bad-.example"
  "https://bad..example"
  "https://quorvanta.example."
  "https://exa mple.com"
  "https://bücher.example"              # an international name, not in its xn-- form
  "https://[::1]:8443"
  "https://999.0.0.1"
  "https://1.2.3"
  "https://example.42"
  "https://quorvanta.example:443 "
  "https://{a,b}.example"
  "https://(a|b).example"
  " https://quorvanta.example")

# Refused at configure and by the build: the program would read another
# origin, or none.
set(read_otherwise
  "https://010.0.0.1"                   # octal: read as 8.0.0.1
  "https://1.2.3.08"                    # not octal either: no address at all
  "https://00.0.0.1"
  "https://0x7f.0.0.1"                  # hexadecimal: read as 127.0.0.1
  "https://1.2.3.0x4"
  "https://Work.Example.ORG"            # read in lower case
  "HTTPS://quorvanta.example"
  "https://a-b.c-d.example:443")        # the default port is left out

# Of the form of an origin, so the configure check takes them; the program's
# parser does not decode them, and the build stops.
set(refused_by_the_parser
  "https://xn---x.example"
  "https://xn--a.example"
  "https://xn--.example")
