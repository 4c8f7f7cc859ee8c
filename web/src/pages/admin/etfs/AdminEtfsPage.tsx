// "/admin/external-data/etf-compositions": the request statistics of the ETF
// compositions section with the ETF panel in place of the instrument inventory.

import { AdminHeader, AdminOnly } from '../AdminFrame';
import { SectionTabs } from '../external/AdminExternalDataPage';
import { ExternalDataView } from '../external/ExternalDataView';
import { EtfCompositionPanel, type EtfSectionAnswer } from './EtfCompositionPanel';
import '../admin.css';

const SECTION = 'etf-compositions';

export default function AdminEtfsPage() {
  return (
    <AdminOnly>
      <div className="admin-page">
        <AdminHeader />
        <SectionTabs section={SECTION} />
        <ExternalDataView
          area={{ kind: 'section', section: SECTION }}
          panel={(answer, reload) => <EtfCompositionPanel answer={answer as unknown as EtfSectionAnswer} reload={reload} />}
        />
      </div>
    </AdminOnly>
  );
}
