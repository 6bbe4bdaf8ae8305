#!/usr/bin/env bash
# Checks the C and C++ formatting (clang-format, by the root .clang-format), the shell scripts
# of scripts/ and tests/cli/ (shellcheck, by the root .shellcheckrc), the TypeScript and
# JavaScript formatting of ui/, tests/ and bench/ (Prettier, `npm run format:check`, by the root
# .prettierrc.yaml) and lints the same (ESLint, `npm run lint`). Each runs even when another
# finds something; a finding of any fails the run. Ends with "lint: N passed, N failed", one per
# linter.
# Needs clang-format (Debian 12's, version 14: another version may lay code out otherwise),
# ShellCheck and ui/node_modules: `make lint` installs them.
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

echo "---- shellcheck ----"
mapfile -t scripts < <(find scripts tests/cli -type f -name '*.sh' | sort)
if ! command -v shellcheck > /dev/null; then
  echo "shellcheck não encontrado: rode 'make lint', que o instala."
  failed=$((failed + 1)) failing+=(shellcheck)
elif shellcheck "${scripts[@]}"; then
  echo "${#scripts[@]} scripts sem achados."
  passed=$((passed + 1))
else
  failed=$((failed + 1)) failing+=(shellcheck)
fi

if [ -f ui/package.json ]; then
  echo "---- prettier ----"
  if (cd ui && npm run --silent format:check); then
    echo "Tudo no formato."
    passed=$((passed + 1))
  else
    echo "Fora do formato: rode 'npm run format' em ui/, que reformata os arquivos acima."
    failed=$((failed + 1)) failing+=(prettier)
  fi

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
