# The program converter's reformatting in awk, for comparison with the
# batch form: awk -f convert_bench.awk FORMAT_FILE SOURCE > TARGET
#
# Reads the format definition (header, word characters, address entries
# without range blocks), then converts every line: words split at blanks,
# '#' and glued words (a letter followed by a number), values formatted to
# their address entry (forced sign, integer digits with leading zeros,
# decimal digits with trailing zeros), overflows cut, unknown addresses
# left out, comments passed through, lines holding only a block number
# left out, lines longer than 80 characters split once at the last blank
# before column 80, every line ended with CRLF.

FNR == NR {
  if (FNR == 1) next
  if (FNR == 2) { s0 = substr($0, 1, 1); s1 = substr($0, 2, 1); s3 = substr($0, 4, 1); s4 = substr($0, 5, 1); next }
  n = split($0, f, ",")
  if (n == 6) { known[f[1]] = 1; sign[f[1]] = f[2] + 0; digits[f[1]] = f[3] + 0; decimals[f[1]] = f[4] + 0 }
  next
}

function zeros(k,   z) { z = ""; while (k-- > 0) z = z "0"; return z }

# The value formatted to the letter's entry; a comma marks an overflow.
function format_value(letter, v,   sg, p, ip, dp, k, d) {
  sg = ""
  if (substr(v, 1, 1) == "+" || substr(v, 1, 1) == "-") { sg = substr(v, 1, 1); v = substr(v, 2) }
  p = index(v, ".")
  if (p) { ip = substr(v, 1, p - 1); dp = substr(v, p + 1) } else { ip = v; dp = "" }
  sub(/^0+/, "", ip)
  if (sg == "" && sign[letter]) sg = "+"
  k = digits[letter]
  if (length(ip) > k) ip = substr(ip, 1, k) "," substr(ip, k + 1)
  else ip = zeros(k - length(ip)) ip
  d = decimals[letter]
  if (d == 0) return sg ip (p ? "." dp : "")
  if (length(dp) > d) dp = substr(dp, 1, d) "," substr(dp, d + 1)
  else dp = dp zeros(d - length(dp))
  return sg ip "." dp
}

# Lines end with CRLF, as the converter writes them.
BEGIN { ORS = "\r\n" }

function emit(text) { print text }

{
  line = $0
  sub(/\r$/, "", line)
  out = ""
  while (line != "") {
    c = substr(line, 1, 1)
    if (c == " " || c == "\t" || c == "#" || c == "\r") { line = substr(line, 2); continue }
    if (c == s3 || c == s4) { word = line; line = ""; letter = c; comment = 1 }
    else {
      comment = 0
      letter = c
      line = substr(line, 2)
      value = ""
      if (match(line, /^[ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]*)/)) {
        value = substr(line, 1, RLENGTH)
        gsub(/[ \t]/, "", value)
        line = substr(line, RLENGTH + 1)
      }
      if (s1 != "" && substr(line, 1, 1) == s1) line = substr(line, 2)
      # Trailing text up to a separator or the start of a glued word.
      while (line != "" && !match(line, /^([ \t#]|[A-Za-z][ \t]*[+-]?\.?[0-9])/) && substr(line, 1, 1) != s3 && substr(line, 1, 1) != s4)
        line = substr(line, 2)
    }
    if (!(letter in known)) continue
    if (comment) w = word
    else {
      w = letter format_value(letter, value)
      k = index(w, ",")
      if (k) w = substr(w, 1, k - 1)
    }
    out = out == "" ? w : out " " w
  }
  if (length(out) > 80) {
    cut = 0
    for (i = 80; i >= 2; i--) if (substr(out, i, 1) == " ") { cut = i; break }
    if (cut) { emit(substr(out, 1, cut - 1)); emit(substr(out, cut + 1)) }
    else { emit(substr(out, 1, 79)); emit(substr(out, 80)) }
  } else if (out != "" && !(substr(out, 1, 1) == "N" && out !~ /[ #]/)) {
    emit(out)
  }
}
