º´	Í!¸LÍ!hello from COM
$