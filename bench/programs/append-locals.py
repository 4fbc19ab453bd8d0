# The work of foreach-append written another way: inside a function whose
# arguments are the count and a step, a list is filled by a counted loop,
# each turn's number times the step appended; a second one is filled at
# its end, each turn's number plus the step. A thousand values each,
# fifteen hundred times.
def fill(n, k):
    out = []
    for i in range(1, n + 1):
        out.append(i * k)
    kept = []
    for i in range(1, n + 1):
        kept.append(i + k)
    return len(out) + out[-1] + len(kept) + kept[-1]


def main():
    total = 0
    for _ in range(1500):
        total = total + fill(1000, 2)
    print(total)


main()
