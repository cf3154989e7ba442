# Writes PATH.old and PATH.new: SIZE random bytes (SEED), then the same with five 4 KiB
# stretches overwritten and three 100-byte insertions, spread over the file.
import random, sys
def pair(size, seed, path):
    r = random.Random(seed)
    old = bytearray()
    while len(old) < size:
        old += r.randbytes(min(1 << 20, size - len(old)))
    new = bytearray(old)
    for i in range(1, 6):
        at = size * i // 7
        new[at:at + 4096] = r.randbytes(4096)
    for i in range(1, 4):
        at = size * (2 * i + 1) // 8
        new[at:at] = r.randbytes(100)
    open(path + '.old', 'wb').write(old)
    open(path + '.new', 'wb').write(new)
pair(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])
