# A string built a character at a time: a 2 MB text walked character by
# character, each copied to a new string, a blank doubled with an
# underscore; prints the new length and the count of underscores.
def main():
    parts = []
    x = 1
    for _ in range(200000):
        x = (x * 75 + 74) % 65537
        parts.append(" " if x % 5 == 0 else "word")
    text = "".join(parts)
    out = []
    for c in text:
        out.append(c)
        if c == " ":
            out.append("_")
    out = "".join(out)
    n = 0
    for c in out:
        if c == "_":
            n += 1
    print(len(out), n)


main()
