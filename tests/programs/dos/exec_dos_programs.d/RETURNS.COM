º´	Í!Ãret to PSP
$