# Sourced by the tests that use the build as a plain user would. plain_user WHAT sets as_user
# to the command prefix that runs a command as that user: nothing for a plain user, and for
# root a plain user of the tests' own, made when missing. When none can be made it calls the
# caller's skip, naming WHAT the user was wanted for. It sets user to that user's name.
plain_user() {
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    user=qp67-install-test
    if ! id "$user" >/dev/null 2>&1; then
      useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 || id "$user" >/dev/null 2>&1 \
        || skip "no plain user to run $1 as (useradd failed)"
    fi
    command -v runuser >/dev/null || skip "runuser is missing"
    as_user=(runuser -u "$user" --)
  fi
}
