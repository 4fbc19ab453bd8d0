# Objects of two layouts: 100 000 objects, made alternately from two
# classes that set the same five fields in other orders, updated twenty
# times in a while loop that picks each by its index; prints two sums of
# their fields.
class A:
    def __init__(self, i):
        self.id = i
        self.total = 0
        self.step = i % 7
        self.count = 0
        self.last = 0


class B:
    def __init__(self, i):
        self.last = 0
        self.count = 0
        self.step = i % 7
        self.total = 0
        self.id = i


def main():
    objs = [A(i) if i % 2 else B(i) for i in range(1, 100001)]
    n = len(objs)
    for _ in range(20):
        i = 0
        while i < n:
            o = objs[i]
            o.total = o.step + o.total
            o.count = 1 + o.count
            o.last = o.id
            i = i + 1
    total = 0
    count = 0
    for o in objs:
        total += o.total
        count += o.count + o.last % 1000
    print(total, count)


main()
