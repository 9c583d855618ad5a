# Quorvane UI Automation helper (Windows PowerShell 5.1)
#
# Line protocol: after start-up the script writes one ready line, then reads one JSON request
# per line on standard input ({"cmd": ...}) and writes exactly one JSON response line per
# request on standard output, in order. Lines holding only white space get no response. Both
# directions are pure ASCII: every other character travels as a \uXXXX escape. The script ends
# when its standard input ends. Nothing else is written to standard output.
#
# Arguments: ProcName  - the process name whose windows are Phone Link's (default
#                        PhoneExperienceHost);
#            TitlePart - a part of a window title that also marks a window as Phone Link's
#                        (may be empty).
#
# Written for Windows PowerShell 5.1: no syntax of later versions, C# 5 in the native class.

param(
    [string]$ProcName = 'PhoneExperienceHost',
    [string]$TitlePart = ''
)

$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
$WarningPreference = 'SilentlyContinue'
$VerbosePreference = 'SilentlyContinue'
$InformationPreference = 'SilentlyContinue'

# A restricted PowerShell (ConstrainedLanguage under AppLocker or Device Guard) compiles no C# and
# lets a script touch only a short list of .NET types, so the start-up below would end the script
# before its ready line and the program could only say that the helper ended. Instead the ready
# line names the mode, which the program shows the user as the reason, and every command but ping
# answers with it. Nothing in this block may use a type outside the restricted mode's list; when
# even reading standard input is refused there, the script ends after the ready line.
$languageMode = [string]$ExecutionContext.SessionState.LanguageMode
if ($languageMode -ne 'FullLanguage') {
    $restricted = 'PowerShell runs in ' + $languageMode + ' mode: UI Automation cannot be used'
    '{"ok":true,"ready":true,"timing":"","ps":"' + [string]$PSVersionTable.PSVersion + '","lang":"' + $languageMode + '"}'
    try {
        while ($true) {
            $line = [Console]::In.ReadLine()
            if ($null -eq $line) { break }
            if ($line.Trim() -eq '') { continue }
            $cmd = ''
            try { $cmd = [string](ConvertFrom-Json -InputObject $line).cmd } catch { }
            if ($cmd -ceq 'ping') {
                '{"ok":true}'
            } else {
                '{"ok":false,"error":"' + $restricted + '"}'
            }
        }
    } catch { }
    exit 0
}

$clock = [System.Diagnostics.Stopwatch]::StartNew()

Add-Type -AssemblyName UIAutomationClient, UIAutomationTypes, WindowsBase
$asmMs = $clock.ElapsedMilliseconds

# Without this, an array that PowerShell wrapped becomes {"value":[...],"Count":n} in JSON.
try { Remove-TypeData -TypeName System.Array -ErrorAction Stop } catch { }

# ---------------------------------------------------------------------------------------------
# Native class: what UI Automation cannot do. Namespace and file name carry a version, because a
# loaded assembly can neither be unloaded nor replaced.

$nativeTypeName = 'QuorvaneNativeV3.QuorvaneNative'
$nativeSource = @'
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace QuorvaneNativeV3
{
    public static class QuorvaneNative
    {
        public delegate bool EnumWindowsProc(IntPtr window, IntPtr parameter);

        [DllImport("user32.dll", SetLastError = true)]
        public static extern bool SetProcessDpiAwarenessContext(IntPtr value);

        [DllImport("user32.dll")]
        public static extern bool ShowWindow(IntPtr window, int command);

        [DllImport("user32.dll")]
        public static extern bool IsIconic(IntPtr window);

        [DllImport("user32.dll")]
        public static extern bool SetForegroundWindow(IntPtr window);

        [DllImport("user32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern bool PostMessage(IntPtr window, uint message, IntPtr wParam, IntPtr lParam);

        [DllImport("user32.dll")]
        public static extern bool EnumChildWindows(IntPtr parent, EnumWindowsProc callback, IntPtr parameter);

        [DllImport("user32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
        public static extern int GetClassName(IntPtr window, StringBuilder buffer, int capacity);

        private const uint WM_KEYDOWN = 0x100;
        private const uint WM_KEYUP = 0x101;
        private const uint WM_CHAR = 0x102;

        // The first descendant of parent, in EnumChildWindows order, whose class is exactly cls.
        public static IntPtr FirstChild(IntPtr parent, string cls)
        {
            IntPtr found = IntPtr.Zero;
            EnumWindowsProc callback = delegate(IntPtr window, IntPtr parameter)
            {
                StringBuilder name = new StringBuilder(256);
                int length = GetClassName(window, name, name.Capacity);
                if (length > 0 && string.Equals(name.ToString(), cls, StringComparison.Ordinal))
                {
                    found = window;
                    return false;
                }
                return true;
            };
            EnumChildWindows(parent, callback, IntPtr.Zero);
            GC.KeepAlive(callback);
            return found;
        }

        public static void Key(IntPtr site, int vk, bool withChar)
        {
            PostMessage(site, WM_KEYDOWN, new IntPtr(vk), new IntPtr(1));
            if (withChar)
            {
                PostMessage(site, WM_CHAR, new IntPtr(vk), new IntPtr(1));
            }
            PostMessage(site, WM_KEYUP, new IntPtr(vk), KeyUpFlags());
        }

        public static void Char(IntPtr site, char ch)
        {
            PostMessage(site, WM_CHAR, new IntPtr((int)ch), new IntPtr(1));
        }

        // Repeat count 1, previous key state down, transition state up.
        private static IntPtr KeyUpFlags()
        {
            if (IntPtr.Size == 8)
            {
                return new IntPtr(0xC0000001L);
            }
            return new IntPtr(unchecked((int)0xC0000001));
        }
    }
}
'@

function Test-Native {
    return ($null -ne ($nativeTypeName -as [type]))
}

# The compiled class is cached beside the script: the first start compiles, later starts load.
$nativeDll = Join-Path $PSScriptRoot 'quorvane_native_v3.dll'
if (Test-Path -LiteralPath $nativeDll) {
    try { [void][System.Reflection.Assembly]::LoadFrom($nativeDll) } catch { }
}
if (-not (Test-Native)) {
    try {
        Add-Type -TypeDefinition $nativeSource -Language CSharp -OutputAssembly $nativeDll -OutputType Library -ErrorAction Stop
    } catch { }
    if (-not (Test-Native)) {
        try { [void][System.Reflection.Assembly]::LoadFrom($nativeDll) } catch { }
    }
    if (-not (Test-Native)) {
        Add-Type -TypeDefinition $nativeSource -Language CSharp
    }
}
$Native = $nativeTypeName -as [type]
$nativeMs = $clock.ElapsedMilliseconds

# Coordinates are physical pixels from here on, as in the program.
try { [void]$Native::SetProcessDpiAwarenessContext([IntPtr](-4)) } catch { }

# ---------------------------------------------------------------------------------------------
# Output

# Every character outside ASCII becomes \u and four hex digits of its UTF-16 unit.
function Esc([string]$text) {
    return [regex]::Replace($text, '[^\x00-\x7F]', {
        param($m)
        return ('\u{0:x4}' -f [int][char]$m.Value)
    })
}

function Send($record) {
    $json = ConvertTo-Json -InputObject $record -Depth 5 -Compress
    [Console]::Out.Write((Esc $json) + "`n")
    [Console]::Out.Flush()
}

# ---------------------------------------------------------------------------------------------
# Requests: missing keys read as empty or false.

function Get-Str($req, [string]$key) {
    if ($null -eq $req) { return '' }
    $value = $req.$key
    if ($null -eq $value) { return '' }
    return [string]$value
}

function Get-Bool($req, [string]$key) {
    if ($null -eq $req) { return $false }
    $value = $req.$key
    if ($null -eq $value) { return $false }
    return ($value -eq $true)
}

function Get-Num($req, [string]$key) {
    if ($null -eq $req) { return 0.0 }
    $value = $req.$key
    if ($null -eq $value) { return 0.0 }
    return [double]$value
}

# ---------------------------------------------------------------------------------------------
# UI Automation

$AE = [System.Windows.Automation.AutomationElement]
$Descendants = [System.Windows.Automation.TreeScope]::Descendants
$Children = [System.Windows.Automation.TreeScope]::Children

function AidCond([string]$id) {
    return [System.Windows.Automation.PropertyCondition]::new($AE::AutomationIdProperty, $id)
}

function TypeCond($controlType) {
    return [System.Windows.Automation.PropertyCondition]::new($AE::ControlTypeProperty, $controlType)
}

function Find-Aid($element, [string]$id) {
    return $element.FindFirst($Descendants, (AidCond $id))
}

function Get-TypeName($element) {
    $controlType = $element.Current.ControlType
    if ($null -eq $controlType) { return '' }
    return ([string]$controlType.ProgrammaticName) -replace '^ControlType\.', ''
}

function Get-Centre([double]$start, [double]$size) {
    $centre = $start + $size / 2
    if ([double]::IsNaN($centre) -or [double]::IsInfinity($centre)) { return 0 }
    return [int][Math]::Round($centre, [MidpointRounding]::ToEven)
}

function Info($element) {
    if ($null -eq $element) { return $null }
    $current = $element.Current
    $rect = $current.BoundingRectangle
    $x = 0
    $y = 0
    if (-not $rect.IsEmpty) {
        $x = Get-Centre $rect.Left $rect.Width
        $y = Get-Centre $rect.Top $rect.Height
    }
    return [ordered]@{
        name      = [string]$current.Name
        aid       = [string]$current.AutomationId
        type      = (Get-TypeName $element)
        cls       = [string]$current.ClassName
        pid       = [int]$current.ProcessId
        x         = $x
        y         = $y
        offscreen = [bool]$current.IsOffscreen
        enabled   = [bool]$current.IsEnabled
    }
}

# Every command looks at Phone Link's windows more than once. Listing the desktop's windows and
# searching a window's tree are the slow parts of a command (on a slow PC a good part of its
# time-out), so each request lists the windows once and searches each of Phone Link's windows at
# most once for the elements the Phone Link commands need. The lists live for one request only.

$script:topWindows = $null
$script:rootsFor = @{}
$script:plWindows = $null

function Reset-RequestLists {
    $script:topWindows = $null
    $script:rootsFor = @{}
    $script:plWindows = $null
}

# The desktop's top-level windows with their process ids, in the desktop's order. A window whose
# properties cannot be read is left out.
function Get-TopWindows {
    if ($null -eq $script:topWindows) {
        $list = New-Object System.Collections.ArrayList
        $top = $AE::RootElement.FindAll($Children, [System.Windows.Automation.Condition]::TrueCondition)
        foreach ($window in $top) {
            try {
                [void]$list.Add([pscustomobject]@{ El = $window; ProcessId = [int]$window.Current.ProcessId })
            } catch { }
        }
        $script:topWindows = $list
    }
    return ,$script:topWindows
}

# Phone Link's top-level windows: those of its processes (and of `extra`), and those whose title
# holds TitlePart.
function Find-Roots([string]$extra) {
    $ids = New-Object 'System.Collections.Generic.HashSet[int]'
    if ($ProcName -ne '') {
        foreach ($p in @(Get-Process -Name $ProcName -ErrorAction SilentlyContinue)) { [void]$ids.Add($p.Id) }
    }
    if ($extra -ne '') {
        foreach ($p in @(Get-Process -Name $extra -ErrorAction SilentlyContinue)) { [void]$ids.Add($p.Id) }
    }
    $pattern = $null
    if ($TitlePart -ne '') {
        $pattern = '*' + [System.Management.Automation.WildcardPattern]::Escape($TitlePart) + '*'
    }
    $roots = New-Object System.Collections.ArrayList
    foreach ($top in (Get-TopWindows)) {
        try {
            $mine = $ids.Contains($top.ProcessId)
            if (-not $mine -and $null -ne $pattern) {
                $mine = ([string]$top.El.Current.Name -like $pattern)
            }
            if ($mine) { [void]$roots.Add($top.El) }
        } catch { }
    }
    return ,$roots.ToArray()
}

function Get-Roots([string]$extra = '') {
    if ($extra -eq $ProcName) { $extra = '' }
    $key = $extra.ToLowerInvariant()
    if (-not $script:rootsFor.ContainsKey($key)) { $script:rootsFor[$key] = Find-Roots $extra }
    return $script:rootsFor[$key]
}

function Find-El($req) {
    $aid = Get-Str $req 'aid'
    $name = Get-Str $req 'name'
    if ($aid -eq '' -and $name -eq '') { return $null }
    $strict = Get-Bool $req 'strictName'
    if ($aid -ne '') {
        $cond = AidCond $aid
    } else {
        $cond = [System.Windows.Automation.PropertyCondition]::new($AE::NameProperty, $name)
    }
    foreach ($window in @(Get-Roots (Get-Str $req 'proc'))) {
        # UI Automation reports every element of a minimised window as off screen. The call window
        # is minimised after each dial, and its hang-up button must still be found and pressed; so
        # off screen rules an element out only in a window that is not minimised, where it means
        # hidden (scrolled away, collapsed, left over from another page).
        $iconic = $false
        try { $iconic = [bool]$Native::IsIconic((Get-Handle $window)) } catch { }
        $fallback = $null
        $found = $window.FindAll($Descendants, $cond)
        foreach ($element in $found) {
            try {
                $current = $element.Current
                if ($current.IsOffscreen -and -not $iconic) { continue }
                if ($aid -ne '' -and $name -ne '' -and
                    -not [string]::Equals([string]$current.Name, $name, [System.StringComparison]::OrdinalIgnoreCase)) {
                    if ($null -eq $fallback) { $fallback = $element }
                    continue
                }
            } catch {
                continue
            }
            return $element
        }
        if ($null -ne $fallback -and -not $strict) { return $fallback }
    }
    return $null
}

$PointTypes = @('Button', 'Edit', 'SplitButton', 'MenuItem', 'ListItem', 'Hyperlink', 'ComboBox', 'CheckBox', 'TabItem')

function Do-Point($req) {
    $at = [System.Windows.Point]::new((Get-Num $req 'x'), (Get-Num $req 'y'))
    $hit = $AE::FromPoint($at)
    if ($null -eq $hit) { return [ordered]@{ ok = $false; error = 'no element' } }
    $walker = [System.Windows.Automation.TreeWalker]::ControlViewWalker
    $chosen = $hit
    for ($i = 0; $i -lt 5; $i++) {
        if ($PointTypes -contains (Get-TypeName $chosen)) { break }
        $parent = $walker.GetParent($chosen)
        if ($null -eq $parent) {
            $chosen = $hit
            break
        }
        $chosen = $parent
    }
    $el = Info $chosen
    $ok = ($el.name -ne '' -or $el.aid -ne '')
    return [ordered]@{ ok = $ok; el = $el }
}

function Do-Exists($req) {
    $element = Find-El $req
    return [ordered]@{ ok = $true; found = ($null -ne $element); el = (Info $element) }
}

# The element's description is taken before it is operated: pressing it may close its window (the
# hang-up button closes the call window), and reading it afterwards would throw and turn a done
# press into a failure.
function Do-Invoke($req) {
    $element = Find-El $req
    if ($null -eq $element) { return [ordered]@{ ok = $false; error = 'notfound' } }
    $el = Info $element
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.InvokePattern]::Pattern, [ref]$pattern)) {
        $pattern.Invoke()
        return [ordered]@{ ok = $true; method = 'invoke'; el = $el }
    }
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.TogglePattern]::Pattern, [ref]$pattern)) {
        $pattern.Toggle()
        return [ordered]@{ ok = $true; method = 'toggle'; el = $el }
    }
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.SelectionItemPattern]::Pattern, [ref]$pattern)) {
        $pattern.Select()
        return [ordered]@{ ok = $true; method = 'select'; el = $el }
    }
    return [ordered]@{ ok = $false; error = 'nopattern'; el = $el }
}

function Do-SetText($req) {
    $element = Find-El $req
    if ($null -eq $element) { return [ordered]@{ ok = $false; error = 'notfound' } }
    $el = Info $element
    $pattern = $null
    if ($element.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern, [ref]$pattern)) {
        try { $element.SetFocus() } catch { }
        $pattern.SetValue((Get-Str $req 'text'))
        return [ordered]@{ ok = $true; method = 'value'; el = $el }
    }
    try { $element.SetFocus() } catch { }
    return [ordered]@{ ok = $false; error = 'novalue'; el = $el }
}

function Do-List($req) {
    $windows = New-Object System.Collections.ArrayList
    $items = New-Object System.Collections.ArrayList
    $types = [System.Windows.Automation.Condition[]]@(
        (TypeCond ([System.Windows.Automation.ControlType]::Button)),
        (TypeCond ([System.Windows.Automation.ControlType]::Edit)),
        (TypeCond ([System.Windows.Automation.ControlType]::SplitButton)))
    $cond = [System.Windows.Automation.OrCondition]::new($types)
    foreach ($window in @(Get-Roots)) {
        $title = ''
        try { $title = [string]$window.Current.Name } catch { }
        [void]$windows.Add($title)
        $found = $window.FindAll($Descendants, $cond)
        foreach ($element in $found) {
            try {
                if (-not $element.Current.IsOffscreen) { [void]$items.Add((Info $element)) }
            } catch { }
            if ($items.Count -ge 300) { break }
        }
    }
    return [ordered]@{ ok = $true; windows = $windows.ToArray(); items = $items.ToArray() }
}

function Do-Roots($req) {
    $names = New-Object System.Collections.ArrayList
    foreach ($window in @(Get-Roots)) {
        $title = ''
        try { $title = [string]$window.Current.Name } catch { }
        [void]$names.Add($title)
    }
    return [ordered]@{ ok = $true; windows = $names.ToArray() }
}

# ---------------------------------------------------------------------------------------------
# Phone Link

# The Phone Link elements the commands look for, found in one search of a window's tree.
$MarkIds = @('CallingNodeAutomationId', 'EndCallButton', 'ButtonCall', 'AccumulatorTextBlock', 'CallScrollViewer')
$MarkCond = [System.Windows.Automation.OrCondition]::new(
    [System.Windows.Automation.Condition[]]@($MarkIds | ForEach-Object { AidCond $_ }))

# The first element of each of those automation ids that the window holds.
function Get-Marks($window) {
    $marks = @{}
    foreach ($element in $window.FindAll($Descendants, $MarkCond)) {
        try {
            $id = [string]$element.Current.AutomationId
            if (-not $marks.ContainsKey($id)) { $marks[$id] = $element }
        } catch { }
    }
    return $marks
}

# Searches the window again after it changed (the Calls page was selected).
function Update-Marks($entry) {
    $entry.Marks = Get-Marks $entry.El
    $entry.Display = $entry.Marks['AccumulatorTextBlock']
}

# Phone Link's windows with their marks: El is the window, Marks its elements by automation id,
# Display the number display last read.
function Get-PLWindows {
    if ($null -eq $script:plWindows) {
        $list = New-Object System.Collections.ArrayList
        foreach ($window in @(Get-Roots)) {
            $marks = @{}
            try { $marks = Get-Marks $window } catch { }
            [void]$list.Add([pscustomobject]@{ El = $window; Marks = $marks; Display = $marks['AccumulatorTextBlock'] })
        }
        $script:plWindows = $list
    }
    return ,$script:plWindows
}

function PL-Main {
    foreach ($entry in (Get-PLWindows)) {
        if ($entry.Marks.ContainsKey('CallingNodeAutomationId')) { return $entry }
    }
    return $null
}

function PL-CallWin {
    foreach ($entry in (Get-PLWindows)) {
        if ($entry.Marks.ContainsKey('EndCallButton')) { return $entry }
    }
    return $null
}

# The number display's text. The display found once is read again at each check and searched for
# anew only when there is none yet or it has gone.
function PL-Acc($main) {
    if ($null -ne $main.Display) {
        try { return [string]$main.Display.Current.Name } catch { $main.Display = $null }
    }
    $main.Display = Find-Aid $main.El 'AccumulatorTextBlock'
    if ($null -eq $main.Display) { return '' }
    return [string]$main.Display.Current.Name
}

function Norm([string]$text) {
    return ($text -replace '[^0-9*#+]', '')
}

function Get-Handle($window) {
    return [IntPtr]$window.Current.NativeWindowHandle
}

function Select-Calls($main) {
    $tab = $main.Marks['CallingNodeAutomationId']
    if ($null -eq $tab) { return $false }
    $pattern = $null
    if (-not $tab.TryGetCurrentPattern([System.Windows.Automation.SelectionItemPattern]::Pattern, [ref]$pattern)) {
        return $false
    }
    if ($pattern.Current.IsSelected) { return $false }
    $pattern.Select()
    return $true
}

function Clear-Display([IntPtr]$site) {
    for ($i = 0; $i -lt 30; $i++) { $Native::Key($site, 0x08, $false) }
}

function PL-Type([IntPtr]$site, [string]$digits) {
    Clear-Display $site
    Start-Sleep -Milliseconds 150
    foreach ($ch in $digits.ToCharArray()) {
        $code = [int]$ch
        if ($code -ge 0x30 -and $code -le 0x39) {
            $Native::Key($site, $code, $true)
        } else {
            $Native::Char($site, $ch)
        }
        Start-Sleep -Milliseconds 15
    }
}

function Do-PLState($req) {
    $windows = Get-PLWindows
    $state = [ordered]@{
        ok       = $true
        window   = ($windows.Count -gt 0)
        main     = $false
        iconic   = $false
        site     = $false
        keypad   = $false
        inCall   = $false
        callText = ''
        display  = $false
    }
    $main = PL-Main
    if ($null -ne $main) {
        $state.main = $true
        if (Get-Bool $req 'selectCalls') {
            try {
                if (Select-Calls $main) {
                    Start-Sleep -Milliseconds 400
                    Update-Marks $main
                }
            } catch { }
        }
        $handle = Get-Handle $main.El
        $state.iconic = [bool]$Native::IsIconic($handle)
        $state.site = ($Native::FirstChild($handle, 'InputSiteWindowClass') -ne [IntPtr]::Zero)
        $state.keypad = $main.Marks.ContainsKey('ButtonCall')
        $state.display = $main.Marks.ContainsKey('AccumulatorTextBlock')
    }
    $callWin = PL-CallWin
    if ($null -ne $callWin) {
        $state.inCall = $true
        $scroller = $callWin.Marks['CallScrollViewer']
        if ($null -ne $scroller) {
            $texts = New-Object System.Collections.ArrayList
            $textCond = TypeCond ([System.Windows.Automation.ControlType]::Text)
            foreach ($text in $scroller.FindAll($Children, $textCond)) {
                [void]$texts.Add([string]$text.Current.Name)
            }
            $state.callText = [string]::Join(' / ', [string[]]$texts.ToArray())
        }
    }
    return $state
}

# Whether Phone Link is installed for this user, and its version.
function Do-PLPackage($req) {
    $package = $null
    try { $package = Get-AppxPackage -Name 'Microsoft.YourPhone' -ErrorAction Stop | Select-Object -First 1 } catch { }
    if ($null -eq $package) { return [ordered]@{ ok = $true; found = $false; version = '' } }
    return [ordered]@{ ok = $true; found = $true; version = [string]$package.Version }
}

function Do-PLDial($req) {
    $digits = Norm (Get-Str $req 'digits')
    if ($digits -eq '') { return [ordered]@{ ok = $false; error = 'nonumber' } }
    $main = PL-Main
    if ($null -eq $main) { return [ordered]@{ ok = $false; error = 'nowindow' } }
    if ($null -ne (PL-CallWin)) { return [ordered]@{ ok = $false; error = 'incall' } }
    try { [void](Select-Calls $main) } catch { }
    $handle = Get-Handle $main.El
    if ((Get-Bool $req 'minimize') -and -not $Native::IsIconic($handle)) {
        [void]$Native::ShowWindow($handle, 7)
        Start-Sleep -Milliseconds 300
    }
    $site = $Native::FirstChild($handle, 'InputSiteWindowClass')
    if ($site -eq [IntPtr]::Zero) { return [ordered]@{ ok = $false; error = 'nosite' } }
    $acc = ''
    $matched = $false
    try {
        for ($attempt = 0; $attempt -lt 2 -and -not $matched; $attempt++) {
            PL-Type $site $digits
            for ($check = 0; $check -lt 10; $check++) {
                Start-Sleep -Milliseconds 100
                $acc = PL-Acc $main
                if ((Norm $acc) -eq $digits) {
                    $matched = $true
                    break
                }
            }
        }
    } catch {
        # Whatever failed, the typed digits must not stay in the display for the next dial.
        try { Clear-Display $site } catch { }
        throw
    }
    if (-not $matched) {
        Clear-Display $site
        return [ordered]@{ ok = $false; error = 'mismatch'; acc = $acc }
    }
    if (Get-Bool $req 'noenter') {
        Clear-Display $site
        Start-Sleep -Milliseconds 300
        return [ordered]@{ ok = $true; acc = $acc; cleared = (PL-Acc $main); test = $true }
    }
    $Native::Key($site, 0x0D, $true)
    return [ordered]@{ ok = $true; acc = $acc }
}

function Set-WindowState($window, [string]$action) {
    $handle = Get-Handle $window
    if ($action -ceq 'show') {
        [void]$Native::ShowWindow($handle, 9)
        [void]$Native::SetForegroundWindow($handle)
    } else {
        [void]$Native::ShowWindow($handle, 7)
    }
}

function Do-PLCallWin($req) {
    $callWin = PL-CallWin
    if ($null -eq $callWin) { return [ordered]@{ ok = $false; error = 'nocallwindow' } }
    Set-WindowState $callWin.El (Get-Str $req 'action')
    return [ordered]@{ ok = $true }
}

function Do-PLMain($req) {
    $window = $null
    $main = PL-Main
    if ($null -ne $main) {
        $window = $main.El
    } else {
        $roots = @(Get-Roots)
        if ($roots.Count -gt 0) { $window = $roots[0] }
    }
    if ($null -eq $window) { return [ordered]@{ ok = $false; error = 'nowindow' } }
    Set-WindowState $window (Get-Str $req 'action')
    return [ordered]@{ ok = $true }
}

# ---------------------------------------------------------------------------------------------
# Ready line, then one response per request line until standard input ends.

$timing = 'asm=' + $asmMs + 'ms native=' + $nativeMs + 'ms total=' + $clock.ElapsedMilliseconds + 'ms'
Send ([ordered]@{
    ok     = $true
    ready  = $true
    timing = $timing
    ps     = $PSVersionTable.PSVersion.ToString()
    lang   = $ExecutionContext.SessionState.LanguageMode.ToString()
})

while ($true) {
    $line = [Console]::In.ReadLine()
    if ($null -eq $line) { break }
    if ($line.Trim() -eq '') { continue }
    Reset-RequestLists
    try {
        $req = ConvertFrom-Json -InputObject $line
        $response = $null
        switch -CaseSensitive -Exact (Get-Str $req 'cmd') {
            'ping'       { $response = [ordered]@{ ok = $true } }
            'point'      { $response = Do-Point $req }
            'exists'     { $response = Do-Exists $req }
            'invoke'     { $response = Do-Invoke $req }
            'settext'    { $response = Do-SetText $req }
            'list'       { $response = Do-List $req }
            'pl_state'   { $response = Do-PLState $req }
            'pl_dial'    { $response = Do-PLDial $req }
            'pl_package' { $response = Do-PLPackage $req }
            'pl_callwin' { $response = Do-PLCallWin $req }
            'pl_main'    { $response = Do-PLMain $req }
            'roots'      { $response = Do-Roots $req }
            default      { $response = [ordered]@{ ok = $false; error = 'unknown command' } }
        }
        Send $response
    } catch {
        $failure = $_.Exception
        if ($failure -is [System.Management.Automation.MethodInvocationException] -and $null -ne $failure.InnerException) {
            $failure = $failure.InnerException
        }
        Send ([ordered]@{ ok = $false; error = [string]$failure.Message })
    }
}
