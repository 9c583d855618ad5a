# What .github/workflows/windows.yml runs on its Windows runner, in Windows PowerShell 5.1, with
# the programs built on Linux (BUILD_DIR holds bin\ and tests\ as the windows preset leaves them):
#   windows-runner.ps1 -Step tests -Build BUILD_DIR
#       every Windows test program; fails when one fails.
#   windows-runner.ps1 -Step self-check -Build BUILD_DIR -Report FILE
#       Quorvane.exe --self-check FILE; prints each line and fails when the browser control or
#       the helper failed (the runner has no sound device and no Phone Link, so those may).
param(
    [Parameter(Mandatory = $true)][ValidateSet('tests', 'self-check')][string]$Step,
    [Parameter(Mandatory = $true)][string]$Build,
    [string]$Report = 'self-check.json'
)
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8

if ($Step -eq 'tests') {
    $failed = @()
    foreach ($program in Get-ChildItem -LiteralPath (Join-Path $Build 'tests') -Filter '*_test.exe') {
        Write-Host "== $($program.Name)"
        & $program.FullName --gtest_brief=1
        if ($LASTEXITCODE -ne 0) { $failed += $program.Name }
    }
    if ($failed.Count -gt 0) {
        Write-Host ('failed: ' + ($failed -join ', '))
        exit 1
    }
    exit 0
}

$exe = Join-Path $Build 'bin\Quorvane.exe'
$file = [System.IO.Path]::GetFullPath($Report)
$process = Start-Process -FilePath $exe -ArgumentList @('--self-check', ('"' + $file + '"')) -Wait -PassThru
if (-not (Test-Path -LiteralPath $file)) {
    Write-Host "no report was written (exit code $($process.ExitCode))"
    exit 1
}
$result = [System.IO.File]::ReadAllText($file, [System.Text.Encoding]::UTF8) | ConvertFrom-Json
foreach ($check in $result.checks) {
    $mark = if ($check.ok) { 'OK' } else { 'NG' }
    Write-Host ('{0} {1}: {2}' -f $mark, $check.title, $check.advice)
    Write-Host ('   ' + ($check.details | ConvertTo-Json -Compress))
}
$blocking = @($result.checks | Where-Object { (-not $_.ok) -and ($_.id -eq 'browser' -or $_.id -eq 'helper') })
if ($blocking.Count -gt 0) { exit 1 }
exit 0
