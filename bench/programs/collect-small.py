# collect called many times over a small list: each call hands a keep
# function to its body, a hundred and fifty thousand times over ten values.
def collect(body):
    out = []
    body(out.append)
    return out


def main():
    src = []
    for i in range(1, 11):
        src.append(i)
    total = 0
    for _ in range(150000):
        def body(keep):
            for v in src:
                keep(v + 1)
        out = collect(body)
        total = total + len(out)
    print(total)


main()
