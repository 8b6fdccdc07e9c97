# Sourced by the benchmark scripts. make_tiny_tree DIR COUNT: COUNT files of
# about 44 bytes spread over 400 folders of DIR (made afresh).
make_tiny_tree() {
    rm -rf "$1"
    mkdir -p "$1"
    (cd "$1" && seq 0 399 | sed 's/^/d/' | xargs mkdir)
    awk -v n="$2" -v d="$1" 'BEGIN {
        for (i = 0; i < n; i++) {
            f = d "/d" (i % 400) "/f" i ".txt"
            printf "member %06d of a tree of tiny files, line\n", i > f
            close(f)
        }
    }'
}
