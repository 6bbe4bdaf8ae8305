#!/usr/bin/env bash
# Checks the C and C++ formatting (clang-format, by the root .clang-format) and lints the
# interface (ESLint, `npm run lint`). Both run even when one finds something; a finding of
# either fails the run. Ends with "lint: N passed, N failed", one per linter.
# Needs clang-format (Debian 12's, version 14: another version may lay code out otherwise) and
# ui/node_modules: `make lint` installs both.
set -uo pipefail
cd "$(dirname "$0")/.." || exit

passed=0 failed=0 failing=()

echo "---- clang-format ----"
mapfile -t sources < <(find src tools tests bench -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) | sort)
if ! command -v clang-format > /dev/null; then
  echo "clang-format não encontrado: rode 'make lint', que o instala."
  failed=$((failed + 1)) failing+=(clang-format)
elif clang-format --dry-run --Werror "${sources[@]}"; then
  echo "${#sources[@]} arquivos no formato."
  passed=$((passed + 1))
else
  echo "Fora do formato: rode 'clang-format -i <arquivo>' nos arquivos acima."
  failed=$((failed + 1)) failing+=(clang-format)
fi

if [ -f ui/package.json ]; then
  echo "---- eslint ----"
  if (cd ui && npm run --silent lint); then
    echo "Nenhum achado."
    passed=$((passed + 1))
  else
    failed=$((failed + 1)) failing+=(eslint)
  fi
fi

[ "$failed" -eq 0 ] || echo "Com achados: ${failing[*]}"
echo "lint: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
