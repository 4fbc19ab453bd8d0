# Objects updated by a function: 100 000 objects of five fields, each
# passed twenty times to a function that updates it through its argument;
# prints two sums of their fields.
class Rec:
    def __init__(self, i):
        self.id = i
        self.total = 0
        self.step = i % 7
        self.count = 0
        self.last = 0


def bump(o):
    o.total = o.total - o.step
    o.count = o.count + 2
    o.last = o.id


def main():
    objs = [Rec(i) for i in range(1, 100001)]
    for _ in range(20):
        for o in objs:
            bump(o)
    total = 0
    count = 0
    for o in objs:
        total += o.total
        count += o.count + o.last % 1000
    print(total, count)


main()
